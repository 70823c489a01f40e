#pragma once

#include "Classes/PageMode.h"
#include "Platform/Geometry.h"
#include "Platform/WorkerPool.h"

#include <QDateTime>

#include <optional>
#include <string>
#include <vector>

class ScanCancellation;

// One page of a document: the photo it comes from, the page's corners in the
// upright photo's pixels (handle order), how it looks, and how far it is
// turned clockwise.
struct DocumentPage {
    std::string photo; // the photo's path
    // Nothing: the page is found in the photo by itself when the document is
    // written.
    std::optional<platform::Quad> corners;
    PageMode mode = PageMode::Document;
    int turn = 0; // 0, 90, 180 or 270 degrees clockwise

    bool operator==(const DocumentPage&) const = default;
};

// How a document is written as a PDF.
struct DocumentPdfOptions {
    std::string title;
    QDateTime created = QDateTime::currentDateTime();
    bool readText = true;                // an invisible text layer of the words read on each page
    std::string languages = "eng";       // TextReader's languages
};

// Told, on a worker thread, each time one more page is ready for the PDF.
class DocumentPdfProgress {
public:
    virtual void pageReady(int ready, int total) = 0;

protected:
    ~DocumentPdfProgress() = default;
};

// How writing a document went: written, or which page failed and why (the
// file is then not written at all).
struct DocumentPdfResult {
    bool written = false;
    int failedPage = -1;  // 0-based; -1 when no page is to blame
    std::string reason;   // one line: what went wrong, naming the photo when a page failed
    explicit operator bool() const { return written; }
};

// An ordered list of pages, kept as a file and written as one PDF. The list
// and its file in Document.cpp, the PDF in DocumentPdf.cpp.
class Document {
public:
    const std::vector<DocumentPage>& pages() const { return m_pages; }
    int pageCount() const { return int(m_pages.size()); }

    void addPage(DocumentPage page);
    // The page at `index` removed; false for no such page.
    bool removePage(int index);
    // The page at `from` moved to `to`, the pages between shifting by one.
    bool movePage(int from, int to);
    // The page turned a further quarter clockwise.
    bool turnPage(int index);
    void clear() { m_pages.clear(); }

    // The document as a file's bytes (JSON), and back: the document, or
    // nothing with one line in `reason` for bytes that are no document (a
    // page without a photo, a turn that is no quarter, a mode of no name,
    // corners that are not eight finite numbers).
    QByteArray toBytes() const;
    static std::optional<Document> fromBytes(const QByteArray& bytes, std::string* reason);
    // The same through a file, written whole or not at all.
    bool save(const std::string& path, std::string* error) const;
    static std::optional<Document> load(const std::string& path, std::string* reason);

    // Writes every page, in order, into one PDF at `path`: each photo
    // scanned in its page's mode and turned, its paper's size (PaperSize.h),
    // black-and-white pages as CCITT G4 and the others as JPEG, with the
    // words read from a finer copy of the page as an invisible text layer
    // unless `options` say otherwise. Pages are made two at a time on
    // `cores`. Written whole or not at all: a page that fails, or a
    // cancellation, leaves no file.
    DocumentPdfResult writePdf(const std::string& path, const DocumentPdfOptions& options,
                               const ScanCancellation& cancellation, DocumentPdfProgress& progress,
                               platform::WorkerPool& cores) const;

private:
    std::vector<DocumentPage> m_pages;
};
