// Text recognition of document pages, on Tesseract.
#include "Classes/TextReader.h"

#include "Classes/PixPtr.h"

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <omp.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>

namespace {

// Where Debian's language packages put their data.
constexpr const char* kDebianDataFolder = "/usr/share/tesseract-ocr/5/tessdata";

std::string dataFolder()
{
    const char* prefix = std::getenv("TESSDATA_PREFIX");
    return prefix && *prefix ? std::string(prefix) : std::string(kDebianDataFolder);
}

std::vector<std::string> languagesOf(const std::string& languages)
{
    std::vector<std::string> list;
    size_t start = 0;
    while (start <= languages.size()) {
        const size_t plus = languages.find('+', start);
        const size_t end = plus == std::string::npos ? languages.size() : plus;
        list.push_back(languages.substr(start, end - start));
        start = end + 1;
    }
    return list;
}

// Debian names a language's package after it, with '-' for '_' and in
// lower case: chi_sim is in tesseract-ocr-chi-sim.
std::string debianPackage(const std::string& language)
{
    std::string name = "tesseract-ocr-";
    for (const char c : language)
        name += c == '_' ? '-' : char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return name;
}

bool validLanguageName(const std::string& language)
{
    if (language.empty())
        return false;
    for (const char c : language)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    return true;
}

// The engine's neural network asks OpenMP for four threads at every step,
// which on a machine's few cores, with a page reading on each, costs ten
// times the time it saves; pages read in parallel instead, each on one
// thread. The runtime reads its environment before main, and the limit is
// the calling thread's own, so each reading thread sets it.
void oneThreadPerReading()
{
    omp_set_max_active_levels(0);
}

} // namespace

std::string TextReader::missingLanguage(const std::string& languages)
{
    const std::string folder = dataFolder();
    for (const std::string& language : languagesOf(languages)) {
        if (!validLanguageName(language))
            return "\"" + languages + "\" is no list of languages (give names such as eng or eng+deu)";
        struct stat info {};
        const std::string path = folder + "/" + language + ".traineddata";
        if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            return "no text recognition data for the language \"" + language + "\" (" + path +
                   "): install the Debian package " + debianPackage(language);
    }
    return {};
}

std::unique_ptr<TextReader> TextReader::open(const std::string& languages, std::string* reason)
{
    if (std::string missing = missingLanguage(languages); !missing.empty()) {
        *reason = std::move(missing);
        return nullptr;
    }
    auto engine = std::make_unique<tesseract::TessBaseAPI>();
    if (engine->Init(dataFolder().c_str(), languages.c_str(), tesseract::OEM_LSTM_ONLY) != 0) {
        *reason = "the text recognition data for \"" + languages + "\" cannot be loaded";
        return nullptr;
    }
    engine->SetPageSegMode(tesseract::PSM_AUTO);
    // Pages are black print on white after the scan: looking for light
    // print on dark in every word doubles the time for nothing.
    engine->SetVariable("tessedit_do_invert", "0");
    return std::unique_ptr<TextReader>(new TextReader(std::move(engine)));
}

TextReader::TextReader(std::unique_ptr<tesseract::TessBaseAPI> engine) : m_engine(std::move(engine)) {}
TextReader::TextReader(TextReader&&) noexcept = default;
TextReader& TextReader::operator=(TextReader&&) noexcept = default;
TextReader::~TextReader()
{
    if (m_engine)
        m_engine->End();
}

namespace {

// A copy of an 8-bpp page with the outermost share of each side white. A
// page's edge often carries a strip of desk or the paper's own shadow, which
// the engine takes for a picture, swallowing the print beside it; print
// never reaches that close to the edge.
PixPtr withoutEdges(const Pix* page)
{
    PixPtr copy(pixCopy(nullptr, const_cast<Pix*>(page)));
    if (!copy || pixGetDepth(copy.get()) != 8)
        return copy;
    const int w = int(pixGetWidth(copy.get())), h = int(pixGetHeight(copy.get()));
    const int mx = std::max(1, w / 100), my = std::max(1, h / 100);
    for (const auto& [x, y, bw, bh] : {std::array{0, 0, w, my}, std::array{0, h - my, w, my},
                                       std::array{0, 0, mx, h}, std::array{w - mx, 0, mx, h}}) {
        Box* box = boxCreate(x, y, bw, bh);
        pixSetInRectArbitrary(copy.get(), box, 255);
        boxDestroy(&box);
    }
    return copy;
}

bool blank(const char* text)
{
    for (const char* c = text; *c; ++c)
        if (!std::isspace(static_cast<unsigned char>(*c)))
            return false;
    return true;
}

} // namespace

std::vector<ReadLine> TextReader::read(const Pix* page, int pixelsPerInch)
{
    std::vector<ReadLine> lines;
    if (!page)
        return lines;
    oneThreadPerReading();
    const PixPtr readable = withoutEdges(page);
    if (!readable)
        return lines;
    m_engine->SetImage(readable.get());
    m_engine->SetSourceResolution(pixelsPerInch);
    if (m_engine->Recognize(nullptr) != 0) {
        m_engine->Clear();
        return lines;
    }
    const std::unique_ptr<tesseract::ResultIterator> it(m_engine->GetIterator());
    if (it && !it->Empty(tesseract::RIL_WORD)) {
        do {
            if (it->IsAtBeginningOf(tesseract::RIL_TEXTLINE) || lines.empty()) {
                ReadLine line;
                it->BoundingBox(tesseract::RIL_TEXTLINE, &line.left, &line.top, &line.right, &line.bottom);
                lines.push_back(std::move(line));
            }
            ReadWord word;
            const std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_WORD));
            if (!text || blank(text.get()))
                continue;
            word.text = text.get();
            it->BoundingBox(tesseract::RIL_WORD, &word.left, &word.top, &word.right, &word.bottom);
            lines.back().words.push_back(std::move(word));
        } while (it->Next(tesseract::RIL_WORD));
    }
    m_engine->Clear();
    std::erase_if(lines, [](const ReadLine& line) { return line.words.empty(); });
    return lines;
}
