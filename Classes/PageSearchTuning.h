#pragma once

#include <array>
#include <cstddef>

// Every tuned number of the page search, in one place. They were set together
// on the made-up hard photos and the sample photos (bench/PageDetectorBench),
// so a change to one is measured there on all of them. Lengths are in pixels
// of the analysis copy (PageDetector::kAnalysisSize on its longer side) unless
// said otherwise, angles in degrees, colours in 8-bit Lab.
namespace pagesearch {

// A factor through which one cue (from 0 to 1) weighs on a score: the score
// keeps `floor` of itself where the cue is 0 and all of it where the cue is 1.
struct Weight {
    float floor;
    float rise;

    float of(float cue) const { return floor + rise * cue; }
};

// -- Print and the block of text (PageDetector, PageText) ------------------------

// The largest mark counted as print: the side of the square the dark marks
// smaller than it are picked out with.
inline constexpr int kMarkSize = 7;
// How much darker than around it a mark is to count as print inside a shape
// and in its margins...
inline constexpr double kPrintLevel = 18;
// ...and to count towards the block of text, which only clear print makes.
inline constexpr double kInkLevel = 40;
// Marks within this square of each other join into blocks: words into lines,
// lines into paragraphs.
inline constexpr int kTextJoin = 9;
// The fewest marks a block of text has; fewer is a stain or a pattern.
inline constexpr int kMinTextMarks = 8;
// Another block joins the text within the text's longer side divided by this,
// when it has at least kMinParagraphMarks marks.
inline constexpr int kParagraphReachDivisor = 6;
inline constexpr int kMinParagraphMarks = 3;
// A line runs through the text, not around it, when the text's outline lies
// more than this on both sides of it.
inline constexpr float kCutTolerance = 1.5f;
// A shape holds the text when none of the text's outline lies more than this
// outside it.
inline constexpr float kHoldTolerance = 1.5f;

// -- Edges and lines (PageLines) -------------------------------------------------

// The shortest edge segment kept, as a share of the copy's longer side.
inline constexpr float kMinSegmentShare = 0.03f;
// How far the colour axes are stretched about grey before their edges are
// searched: a white page on light wood differs from it mostly in blue-yellow.
inline constexpr double kColourStretch = 3.0;
// Brightness evened out region by region: how far contrast may be raised in a
// region, and how many regions across each side of the copy.
inline constexpr double kEvenOutLimit = 2.5;
inline constexpr int kEvenOutRegions = 3;
// Segments join into one line within this angle and this distance of it.
inline constexpr float kJoinMaxDegrees = 2.5f;
inline constexpr float kJoinMaxOffset = 2.0f;

// -- Shapes proposed from the lines (PageShapes) -----------------------------------

// The lines shapes are made of: this many with the most edge on them, and as
// many again nearest around the text.
inline constexpr std::size_t kLinesKept = 40;
// How fast a line's weight falls with its distance from the text, in units of
// this share of the root of the text's area.
inline constexpr float kTextReach = 0.5f;
// How far outside the copy a corner may lie, as a share of its longer side.
inline constexpr float kCornerMargin = 0.02f;
// The shortest side (and the least distance between opposite lines), as a
// share of the copy's shorter side.
inline constexpr float kMinSideShare = 0.06f;
// The smallest shape, as a share of the copy's area.
inline constexpr float kMinAreaShare = 0.01f;
// Opposite sides differ by at most this angle, adjacent ones by at least this.
inline constexpr float kMaxOppositeDegrees = 35;
inline constexpr float kMinAdjacentDegrees = 40;
// Every corner's angle lies between these.
inline constexpr float kMinCornerDegrees = 35.0f;
inline constexpr float kMaxCornerDegrees = 145.0f;
// Whether a side's line goes on past a corner is looked for from this gap
// beyond the corner to this reach, both as shares of the side's length.
inline constexpr float kOvershootGap = 0.03f;
inline constexpr float kOvershootReach = 0.3f;
// The least share of every side that edges cover: a side with less is only a
// guess between other lines.
inline constexpr float kMinSideCoverage = 0.2f;
// How many of the best-outlined shapes of each set of lines are scored.
inline constexpr std::size_t kShapesScored = 80;
// ...and of those with a side on the photo's edge.
inline constexpr std::size_t kOffPhotoShapesScored = 20;

// -- Scoring a shape on the picture (PageScore) ------------------------------------

// Samples along each side: one every kSideSampleSpacing pixels, at least
// kMinSideSamples, from kSideSampleStart of its length over kSideSampleSpan,
// so the corners themselves are left out.
inline constexpr int kMinSideSamples = 12;
inline constexpr int kSideSampleSpacing = 2;
inline constexpr float kSideSampleStart = 0.04f;
inline constexpr float kSideSampleSpan = 0.92f;
// How far either side of a side its colours are compared (the paper's
// colour is read at twice this inside), and the difference that is an edge.
inline constexpr float kEdgeOffset = 2.5f;
inline constexpr float kEdgeContrast = 8.0f;
// How much a difference in colour counts against one in brightness: a shadow
// changes mostly brightness, a desk mostly colour.
inline constexpr float kColourWeight = 2.0f;
// The sides' contrast: this much of their mean plus this much of the weakest.
inline constexpr float kSideMeanShare = 0.5f;
inline constexpr float kSideLeastShare = 0.5f;

// The blank margin inside each side is looked for over this middle stretch of
// the side, at these depths inside it; on a page narrower than kNarrowPage the
// depths shrink in proportion, since a receipt is printed nearly to its edges.
inline constexpr float kMarginFrom = 0.12f;
inline constexpr float kMarginTo = 0.88f;
inline constexpr std::array<float, 3> kMarginDepths{3.0f, 5.0f, 7.0f};
inline constexpr float kNarrowPage = 150.0f;
// The share of a side's margin samples with print that is still blank, how
// steeply more costs, and the most it costs.
inline constexpr float kMarginInkAllowed = 0.03f;
inline constexpr float kMarginInkPenalty = 4;
inline constexpr float kMarginInkMost = 0.7f;
// On the page around the text, print beside a side counts against its margin
// only up to this many times the print as near beyond the side.
inline constexpr int kInkBeyondFactor = 2;

// Paper: a colour within this of the paper's in both colour axes is the
// paper's (along the border and inside)...
inline constexpr float kPaperTint = 8;
// ...and its brightness within these shares of the paper's: a shadow may darken
// part of the border to under half.
inline constexpr float kShadowDarkest = 0.45f;
inline constexpr float kPaperBrightest = 2.4f;
// Paper is nearly grey: a tint beyond kGreyTint costs over kGreyRange more,
// down to kGreyFloor.
inline constexpr float kGreyTint = 12.0f;
inline constexpr float kGreyRange = 30.0f;
inline constexpr float kGreyFloor = 0.3f;
// Paper is light: brightness over kLightFrom counts fully after kLightRange
// more, and never for less than kLightFloor.
inline constexpr float kLightFrom = 60.0f;
inline constexpr float kLightRange = 80.0f;
inline constexpr float kLightFloor = 0.3f;

// Print is looked for on a grid of kPrintGrid x kPrintGrid points over the
// inside, from kPrintGridStart of each way across over kPrintGridSpan (away
// from the border); a shape is fully printed with print at kFullPrint of them.
inline constexpr int kPrintGrid = 24;
inline constexpr float kPrintGridStart = 0.1f;
inline constexpr float kPrintGridSpan = 0.8f;
inline constexpr float kFullPrint = 0.04f;

// A shape longer than this many times its width is a thin strip of something,
// and keeps kStripWeight of its score (and of its size, twice).
inline constexpr float kMaxElongation = 3.3f;
inline constexpr float kStripWeight = 0.5f;
// How much a shape's size (share of the copy) counts: its score grows with
// the size to this power.
inline constexpr float kSizePower = 0.1f;

// How much each cue weighs in the score. A blank sheet beside a small receipt
// has cleaner sides than the receipt under a thumb, so a shape without print
// must do clearly better to win.
inline constexpr Weight kPaperWeight{0.4f, 0.6f};
inline constexpr Weight kPrintWeight{0.4f, 0.6f};
inline constexpr Weight kOneSheetWeight{0.3f, 0.7f};
// How much the share of the sides that edges cover weighs.
inline constexpr Weight kCoverageWeight{0.6f, 0.4f};
// Lines that go on past the corners: the mean share of the sides' lengths
// counts this many times, and costs at most kMeanOvershootMost of the score;
// the side whose line goes on most costs at most kWorstOvershootMost.
inline constexpr float kMeanOvershootWeight = 2;
inline constexpr float kMeanOvershootMost = 0.6f;
inline constexpr float kWorstOvershootMost = 0.6f;

// A clean outline: the difference across a side that is a clear edge, the
// least share of every side's samples with one from which the outline counts
// as clean (fully at all of them), and the most any side's line may go on
// past the corners (as a share of its length) before it counts as not.
inline constexpr float kCleanContrast = 20.0f;
inline constexpr float kCleanSidesFrom = 0.6f;
inline constexpr float kCleanMostOvershoot = 0.15f;
// How much of what the inside fails to show a clean outline makes up for.
inline constexpr float kCleanTrust = 0.8f;
// What a shape with a side on the photo's edge keeps of its score: three
// sides say less than four.
inline constexpr float kPhotoEdgeWeight = 0.85f;
// The sides meeting the photo's edge are covered by edges over at least
// kRunOffCover of their last kRunOffStretch towards it.
inline constexpr float kRunOffStretch = 0.15f;
inline constexpr float kRunOffCover = 0.7f;
// How much of that trust is left to a shape that does not hold the block of text.
inline constexpr float kCleanAwayFromText = 0.25f;

// Of the best shape and a rival nearly as good (at least kNestedShare of its
// score) with clean outlines (at least kNestedClean) on three shared sides
// (corners within kNestedSameCorner), one inside the other, the strip between
// them decides. It is read where it is at least kNestedThinnest wide, at
// kNestedLeastRead places or more. Print: mostly unlike the desk beyond (a
// grey desk, or hues kNestedHueApart degrees apart) and tinted (at least
// kNestedStripTint). A shadow: mostly the desk's hue, darker than
// kNestedShade of it.
inline constexpr float kNestedClean = 0.6f;
inline constexpr float kNestedShare = 0.6f;
inline constexpr float kNestedSameCorner = 1.5f;
inline constexpr float kNestedStripTint = 20.0f;
inline constexpr float kNestedThinnest = 2.0f;
inline constexpr float kNestedHueApart = 25.0f;
inline constexpr float kNestedShade = 0.8f;
inline constexpr int kNestedLeastRead = 8;

// -- How sure the search is (PageScore) ---------------------------------------------

// A shape overlapping the best by less than this is a different one, a rival.
inline constexpr double kRivalOverlap = 0.9;
// The best is clear of its rival when ahead by this share of its own score.
inline constexpr float kClearLead = 0.15f;
// The best score that counts as sure: scores are multiplied by this.
inline constexpr float kScoreGain = 1.4f;
// How much the lead over the rival weighs.
inline constexpr Weight kLeadWeight{0.55f, 0.45f};

// -- Placing the sides on the larger copy (PageRefine) ----------------------------------

// Each side is looked for this many of the analysis copy's pixels either side
// of where it was found, in the larger copy's pixels at least kRefineMinReach.
inline constexpr float kRefineReach = 1.5f;
inline constexpr float kRefineMinReach = 3.0f;
// The desk's and the page's colours are read this far beyond the reach.
inline constexpr float kRefineColourBeyond = 2;
// Below this squared difference between them the side keeps its place.
inline constexpr float kRefineMinChange = 100;
// Cross-sections: one every kRefineSpacing pixels, from kRefineMinSamples to
// kRefineMaxSamples, from kRefineStart of the side over kRefineSpan, each
// sampled every kRefineStep pixels.
inline constexpr int kRefineSpacing = 3;
inline constexpr int kRefineMinSamples = 16;
inline constexpr int kRefineMaxSamples = 240;
inline constexpr float kRefineStart = 0.1f;
inline constexpr float kRefineSpan = 0.8f;
inline constexpr float kRefineStep = 0.5f;
// The least rise from desk to page (in shares of the whole change) over one
// pixel that places a cross-section...
inline constexpr float kRefineMinRise = 0.3f;
// ...and the cross-sections a side needs placed: at least its count divided
// by this.
inline constexpr int kRefineMinPlacedDivisor = 3;
// A corner moves no further than this many reaches.
inline constexpr float kRefineMaxCornerMove = 2;

// -- The learned model's page (PageModelShape, PageDetector) ---------------------------
// Lengths here are in the model's cells (the analysis copy's longer side
// divided by kModelSide) unless said otherwise.

// The model is asked when the edges' best shape is less sure than this...
inline constexpr float kModelSecondOpinion = 0.7f;
// ...and its page is believed when its agreement with the model is at least
// kModelTrust, and, where the edges chose a shape though not surely, when it
// agrees better than that shape by kModelClearlyBetter.
inline constexpr float kModelTrust = 0.9f;
inline constexpr float kModelClearlyBetter = 0.03f;
// The region of page is at least this share of the photo...
inline constexpr double kModelMinArea = 0.02;
// ...and no other region is this share of it or more.
inline constexpr double kModelRivalArea = 0.25;
// Parts of the region thinner than this are cut away from it.
inline constexpr float kModelOpening = 3;
// The four-sided shape fitted to the region overlaps it by at least this share.
inline constexpr double kModelFit = 0.9;
// Its outline's four corners: the outline simplified by kModelCornerFirst of
// its length, then by more in steps up to kModelCornerLast, until four are left.
inline constexpr double kModelCornerFirst = 0.01;
inline constexpr double kModelCornerStep = 0.005;
inline constexpr double kModelCornerLast = 0.08;
// A side is fitted through the outline within kModelSideNear of the rough
// side, leaving out kModelSideTrim of its length at either end.
inline constexpr float kModelSideNear = 1.5f;
inline constexpr float kModelSideTrim = 0.15f;
// A side on the photo's edge: both its rough corners within this of it.
inline constexpr float kModelEdgeReach = 1.0f;
// A line of edges takes a side's place when it runs within kModelSnapReach
// of the side at both ends, within kModelSnapDegrees of its direction, with
// edge along at least kModelSnapCover of it; the nearest such line does.
inline constexpr float kModelSnapReach = 1.0f;
inline constexpr float kModelSnapDegrees = 5;
inline constexpr float kModelSnapCover = 0.3f;
// A corner moves from its rough place by at most this.
inline constexpr float kModelCornerMove = 6;

} // namespace pagesearch
