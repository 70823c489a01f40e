#pragma once

#include <memory>
#include <string>
#include <vector>

struct Pix;
namespace tesseract {
class TessBaseAPI;
}

// The words read on a page, in the page's pixels, in reading order.
struct ReadWord {
    std::string text; // UTF-8
    int left = 0, top = 0, right = 0, bottom = 0;
};
struct ReadLine {
    int left = 0, top = 0, right = 0, bottom = 0;
    std::vector<ReadWord> words;
};

// Reads the text of page rasters with Tesseract. One reader serves one
// thread at a time; a document's pages read in parallel take one each.
// Move-only: the engine has one owner.
class TextReader {
public:
    // The languages as Tesseract names them, several joined by '+'
    // ("eng", "eng+deu"). The language data is looked for where
    // TESSDATA_PREFIX says, or where Debian's packages put it.
    static constexpr const char* kDefaultLanguages = "eng";

    // A reader of `languages`, or nothing with one line in `reason`: a
    // language whose data is not installed names the Debian package that
    // brings it ("tesseract-ocr-deu").
    static std::unique_ptr<TextReader> open(const std::string& languages, std::string* reason);
    // The same check without a reader: nothing when every language's data is there.
    static std::string missingLanguage(const std::string& languages);

    TextReader(TextReader&&) noexcept;
    TextReader& operator=(TextReader&&) noexcept;
    TextReader(const TextReader&) = delete;
    TextReader& operator=(const TextReader&) = delete;
    ~TextReader();

    // The lines of words on `page` (8 bpp grey; only read), printed at
    // `pixelsPerInch`, leaving out the outermost hundredth of each side,
    // where a strip of desk or shadow may lie. Empty when none are found.
    std::vector<ReadLine> read(const Pix* page, int pixelsPerInch);

private:
    explicit TextReader(std::unique_ptr<tesseract::TessBaseAPI> engine);
    std::unique_ptr<tesseract::TessBaseAPI> m_engine;
};
