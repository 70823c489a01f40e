// Writes made-up phone photos of printed pages with known text
// (tests/support/TextPhotos.h) into a folder, for the document benchmark
// (bench/document-bench.sh):
//
//   MakeTextPhotos DIR [--per-paper N] [--desk dark|wood] [--flat PPI] [--dim] [--colour-block]
//
// For each paper (letter, A4, receipt, card) N photos (2 by default) of
// 2250 x 3000 pixels (3000 x 2250 for cards) as NAME.jpg, and DIR/cases.json:
// {"cases": [{"image", "paper", "ratio", "corners": [[x, y] x 4], "text",
// "flat"}]}, which the page detector's benchmark reads as well. --flat also
// writes each page flat at PPI as NAME-flat.png, to check the text itself.
// Prints one line per photo; exits 1 with one line when something cannot be
// written, 2 on a malformed command line.
#include "tests/support/TextPhotos.h"

#include <QDir>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char* const kUsage =
    "usage: MakeTextPhotos DIR [--per-paper N] [--desk dark|wood] [--flat PPI] [--dim] [--colour-block]\n";

struct Options {
    std::string folder;
    int perPaper = 2;
    textphotos::Desk desk = textphotos::Desk::Dark;
    double flatPpi = 0;
    bool dim = false;
    bool colourBlock = false;
};

bool parse(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--per-paper" && hasValue) {
            options.perPaper = std::atoi(argv[++i]);
            if (options.perPaper < 1 || options.perPaper > 100)
                return false;
        } else if (arg == "--desk" && hasValue) {
            const std::string desk = argv[++i];
            if (desk != "dark" && desk != "wood")
                return false;
            options.desk = desk == "wood" ? textphotos::Desk::Wood : textphotos::Desk::Dark;
        } else if (arg == "--flat" && hasValue) {
            options.flatPpi = std::atof(argv[++i]);
            if (!(options.flatPpi >= 50 && options.flatPpi <= 1200))
                return false;
        } else if (arg == "--dim") {
            options.dim = true;
        } else if (arg == "--colour-block") {
            options.colourBlock = true;
        } else if (!arg.empty() && arg[0] != '-' && options.folder.empty()) {
            options.folder = arg;
        } else {
            return false;
        }
    }
    return !options.folder.empty();
}

bool save(const QImage& pixels, const std::string& path, const char* format, int quality)
{
    if (pixels.save(QString::fromStdString(path), format, quality))
        return true;
    std::fprintf(stderr, "%s: cannot be written\n", path.c_str());
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    Options options;
    if (!parse(argc, argv, options)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (!QDir().mkpath(QString::fromStdString(options.folder))) {
        std::fprintf(stderr, "%s: cannot make the folder\n", options.folder.c_str());
        return 1;
    }

    using textphotos::Paper;
    QJsonArray cases;
    for (const Paper paper : {Paper::Letter, Paper::A4, Paper::Receipt, Paper::Card}) {
        for (int n = 1; n <= options.perPaper; ++n) {
            const std::string name = std::string(textphotos::paperName(paper)) + "-" + std::to_string(n);
            textphotos::Recipe recipe = textphotos::Recipe::phone(paper, std::uint32_t(n), options.desk);
            recipe.dim = options.dim;
            recipe.print.colourBlock = options.colourBlock;
            const textphotos::Photo made = textphotos::photo(recipe);
            const std::string image = name + ".jpg";
            if (!save(made.pixels, options.folder + "/" + image, "jpg", 92))
                return 1;

            QJsonObject one;
            one["image"] = QString::fromStdString(image);
            one["paper"] = textphotos::paperName(paper);
            one["ratio"] = made.ratio;
            QJsonArray corners;
            for (const platform::Point& p : made.corners)
                corners.append(QJsonArray{double(p.x), double(p.y)});
            one["corners"] = corners;
            one["text"] = QString::fromStdString(made.text);
            if (options.flatPpi > 0) {
                const std::string flat = name + "-flat.png";
                const textphotos::FlatPage page =
                    textphotos::flatPage(paper, std::uint32_t(n), options.flatPpi, recipe.print);
                if (!save(page.pixels, options.folder + "/" + flat, "png", -1))
                    return 1;
                one["flat"] = QString::fromStdString(flat);
            }
            cases.append(one);
            std::printf("%s/%s  %s, %d words\n", options.folder.c_str(), image.c_str(),
                        textphotos::paperName(paper), textphotos::detail::wordCount(made.text));
        }
    }

    const std::string truth = options.folder + "/cases.json";
    QFile file(QString::fromStdString(truth));
    const QByteArray bytes = QJsonDocument(QJsonObject{{"cases", cases}}).toJson();
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() ||
        !file.flush()) {
        std::fprintf(stderr, "%s: cannot be written\n", truth.c_str());
        return 1;
    }
    return 0;
}
