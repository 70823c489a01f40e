/*
 * Builds the root, main and about screens from platform views alone. Two helpers style the centred
 * labels and the wide tinted buttons. The root layout makes its own view. The main and about
 * layouts restyle and fill a view their owner made, and return only the buttons the owner wires
 * up.
 */
#include "Resources/ScreenLayouts.h"

#include "Platform/Bundle.h"
#include "Platform/Button.h"
#include "Platform/Label.h"

namespace resources {
namespace {

using platform::Color;
using platform::Font;
using platform::Rect;

// This is the frame of the root view and of every filled view, so each screen covers the whole 320
// x 480 screen.
constexpr Rect kWholeScreen{{0, 0}, {320, 480}};
constexpr Color kMainBackground{0.15f, 0.19f, 0.25f, 1};
constexpr Color kSoftText{0.78f, 0.82f, 0.88f, 1};

// Every label is centred. The description labels pass 0 for lines, and all the others keep one
// line.
std::shared_ptr<platform::Label> label(Rect frame, std::string text, Font font, Color colour, int lines = 1)
{
    auto view = std::make_shared<platform::Label>(frame);
    view->setText(std::move(text));
    view->setFont(font);
    view->setTextColor(colour);
    view->setTextAlignment(platform::TextAlignment::Center);
    view->setNumberOfLines(lines);
    return view;
}

// Large enough for a finger: 56 points tall.
std::shared_ptr<platform::Button> bigButton(float y, std::string title, Color tint)
{
    // Each big button sits 40 points in from both sides (40 + 240 + 40 = 320), so it is centred
    // across the screen.
    auto button = std::make_shared<platform::Button>(Rect{{40, y}, {240, 56}});
    button->setTitle(std::move(title));
    button->setFont(Font::boldSystemFont(19));
    button->setTint(tint);
    return button;
}

} // namespace

RootViewLayout rootViewLayout()
{
    auto view = std::make_shared<platform::View>(kWholeScreen);
    view->setBackgroundColor(kMainBackground);
    // A 34 x 34 button at (274, 434) leaves 12 points to the right edge (320 - 308) and 12 points
    // to the bottom (480 - 468).
    auto info = std::make_shared<platform::Button>(Rect{{274, 434}, {34, 34}});
    info->setTitle("i");
    info->setFont(Font::boldSystemFont(20));
    info->setTint({1, 1, 1, 0.22f});
    view->addSubview(info);
    return {view, info};
}

MainViewLayout mainViewLayout(const std::shared_ptr<platform::View>& into)
{
    // The view is filled in place rather than replaced, and the owner's shared pointer keeps it
    // alive, so a raw pointer is enough.
    platform::View* view = into.get();
    view->setFrame(kWholeScreen);
    view->setBackgroundColor(kMainBackground);
    view->addSubview(label({{0, 62}, {320, 56}}, "Quillo", Font::boldSystemFont(46), Color::white()));
    view->addSubview(label({{0, 120}, {320, 26}}, "Document scanner", Font::systemFont(18), kSoftText));
    view->addSubview(label({{30, 170}, {260, 84}},
                           "Photograph or import a page, drag the four corners onto it, and press Process.",
                           Font::systemFont(16), kSoftText, 0));
    auto capture = bigButton(282, "Take a Photo", {0.16f, 0.47f, 0.96f, 1});
    auto import = bigButton(354, "Import a Photo", {0.2f, 0.62f, 0.38f, 1});
    view->addSubview(capture);
    view->addSubview(import);
    // Shown while the open document has pages; its owner sets its title.
    auto document = std::make_shared<platform::Button>(Rect{{40, 426}, {224, 38}});
    document->setTint({0.3f, 0.33f, 0.38f, 1});
    document->setHidden(true);
    view->addSubview(document);
    return {capture, import, document};
}

FlipsideViewLayout flipsideViewLayout(const std::shared_ptr<platform::View>& into)
{
    platform::View* view = into.get();
    view->setFrame(kWholeScreen);
    view->setBackgroundColor(kFlipsideBackgroundColor);
    view->addSubview(label({{0, 84}, {320, 44}}, "Quillo", Font::boldSystemFont(34), Color::white()));
    view->addSubview(label({{0, 130}, {320, 22}}, "Version " + platform::Bundle::version(), Font::systemFont(15),
                           kSoftText));
    view->addSubview(label({{30, 172}, {260, 110}},
                           "Turns a photo of a paper page into an upright, high-contrast page on white, with the "
                           "page's true proportions.",
                           Font::systemFont(16), kSoftText, 0));
    // Both buttons share one grey tint, so only their titles tell them apart.
    auto maker = bigButton(310, "Visit Velmora", {0.3f, 0.33f, 0.38f, 1});
    auto product = bigButton(382, "Visit the Quillo Site", {0.3f, 0.33f, 0.38f, 1});
    view->addSubview(maker);
    view->addSubview(product);
    return {maker, product};
}

} // namespace resources
