#pragma once

#include "Classes/Document.h"

#include <QByteArray>

#include <functional>
#include <optional>
#include <string>

// The application's open document, kept in a folder of its own so that
// quitting, a crash or a kill at any moment keeps every page added before
// it. Each page's photo (an encoded image, upright) and its thumbnail are
// files written whole before the page joins; the order of the pages is one
// file, "document.json", replaced in one step after every change. Main thread
// only; each change is on disk when it returns.
class DocumentStore {
public:
    // The store in `folder`, as it was left. A folder that does not exist
    // is an empty document (the folder is made with the first page). An
    // order file that cannot be read as a document is a damaged store: the
    // whole folder is moved aside ("<folder>.corrupt-<time>") with a log line
    // and the document starts empty. A page whose photo is missing or cut
    // short is left out with a log line; files no page names (an add killed
    // before the order was written) are removed.
    explicit DocumentStore(std::string folder);

    // Where the application keeps it: "document" in its data folder.
    static std::string defaultFolder();

    const std::string& folder() const { return m_folder; }
    // The pages, each photo's path within the folder.
    const Document& document() const { return m_document; }
    int pageCount() const { return m_document.pageCount(); }
    // The path of a page's thumbnail (a small JPEG of the page in its mode,
    // not turned), or "" for no such page.
    std::string thumbnailPath(int index) const;

    // Each change returns nothing when it is on disk, or the reason it is
    // not, the document then as it was.
    // A page of the JPEG `photo` (upright), `corners` in its pixels and `mode`,
    // with `thumbnail` (JPEG) for the pages screen, after the others.
    std::optional<std::string> addPage(const QByteArray& photo, const QByteArray& thumbnail,
                                       const platform::Quad& corners, PageMode mode);
    std::optional<std::string> movePage(int from, int to);
    std::optional<std::string> turnPage(int index);
    std::optional<std::string> removePage(int index);
    // Every page removed.
    std::optional<std::string> clear();

private:
    std::string orderPath() const;
    std::optional<std::string> saveOrder(const Document& document);
    // `edit` made on a copy, which becomes the document once its order is
    // on disk; false from `edit` means no such page.
    std::optional<std::string> change(const std::function<bool(Document&)>& edit);
    void load();
    void removeUnnamedFiles();

    std::string m_folder;
    Document m_document;
    int m_nextNumber = 1;
};
