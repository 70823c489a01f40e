// The open document on disk: its files, and the order written last.
#include "Classes/DocumentStore.h"

#include "Platform/Log.h"
#include "Platform/StandardPaths.h"
#include "Platform/WholeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <set>

namespace {

constexpr const char* kOrderFile = "document.json";
// Files left by writes that were cut short start with one of these prefixes; removeUnnamedFiles
// sweeps both.
constexpr const char* kTemporaryPrefix = ".quillo-store-";
constexpr const char* kOrderTemporaryPrefix = ".quillo-document-";

// Photo number 3 is "page-3.jpg"; numberOf reads the number back from such a name.
std::string photoName(int number)
{
    return "page-" + std::to_string(number) + ".jpg";
}

std::string thumbnailOf(const std::string& photo)
{
    // Replaces the last four characters, the ".jpg" of a photo name, and keeps any path before it:
    // "dir/page-3.jpg" gives "dir/page-3.thumb.jpg".
    return photo.substr(0, photo.size() - 4) + ".thumb.jpg";
}

std::string baseName(const std::string& path)
{
    const auto slash = path.rfind('/');
    // Without a slash the whole string is the name.
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The page number in a photo's name "page-N.jpg", or 0 for another name.
int numberOf(const std::string& name)
{
    // A valid name has at least ten characters: "page-", one digit and ".jpg".
    if (name.rfind("page-", 0) != 0 || name.size() < 10 || name.substr(name.size() - 4) != ".jpg")
        return 0;
    // For "page-12.jpg", eleven characters long, this takes two characters from position five,
    // giving "12".
    const std::string digits = name.substr(5, name.size() - 9);
    // Nine digits at most keeps std::stoi within int's range. Only digits pass, so a name with a
    // sign, a slash or a space gives 0, and so does "page-0.jpg".
    if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    return std::stoi(digits);
}

// Whether `path` is a whole JPEG file of ours: a regular file (not a link)
// that starts and ends with the markers of one. A photo cut short ends
// elsewhere.
bool wholeJpeg(const std::string& path)
{
    const QFileInfo info(QString::fromStdString(path));
    // A symbolic link is refused even when it points at a whole JPEG; fewer than four bytes cannot
    // hold both markers.
    if (info.isSymLink() || !info.isFile() || info.size() < 4)
        return false;
    QFile file(info.filePath());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(2);
    // The last two bytes are checked: a photo whose write stopped early lacks the end marker
    // there.
    if (!file.seek(info.size() - 2))
        return false;
    const QByteArray tail = file.read(2);
    // These are the JPEG start-of-image and end-of-image markers.
    return head == QByteArray("\xff\xd8", 2) && tail == QByteArray("\xff\xd9", 2);
}

} // namespace

DocumentStore::DocumentStore(std::string folder) : m_folder(std::move(folder))
{
    // Loading runs in the constructor, so the pages and the next page number are known once the
    // store exists.
    load();
}

std::string DocumentStore::defaultFolder()
{
    return platform::libraryDirectory() + "/document";
}

std::string DocumentStore::orderPath() const
{
    return m_folder + "/" + kOrderFile;
}

std::string DocumentStore::thumbnailPath(int index) const
{
    if (index < 0 || index >= pageCount())
        return {};
    return thumbnailOf(m_document.pages()[size_t(index)].photo);
}

void DocumentStore::load()
{
    const platform::FileContent order = platform::readRegularFile(orderPath(), 16 * 1024 * 1024);
    // A missing order file means an empty document. Any page files already in the folder are then
    // unnamed and removed, though their numbers still raise m_nextNumber.
    if (order.status == platform::FileContent::Status::Missing) {
        removeUnnamedFiles();
        return;
    }
    // The read's own reason stands when the file was there but could not be read; otherwise
    // fromBytes replaces it with the parse failure.
    std::string reason = order.reason;
    std::optional<Document> stored;
    if (order.status == platform::FileContent::Status::Read)
        stored = Document::fromBytes(order.bytes, &reason);
    if (!stored) {
        // The damaged folder is moved, not deleted; the function returns with m_document empty and
        // does not sweep the folder.
        const std::optional<std::string> aside = platform::moveAside(m_folder);
        platform::log("The open document cannot be read (%s): %s; starting with an empty document", reason.c_str(),
                      aside ? ("moved aside to " + *aside).c_str() : "it could not be moved aside");
        return;
    }

    bool leftOut = false;
    // Each page is copied so its stored name can become a full path before it joins the document.
    for (DocumentPage page : stored->pages()) {
        // Only names of our own photos, in the folder itself.
        const std::string name = page.photo;
        const std::string path = m_folder + "/" + name;
        // numberOf refuses any name that is not exactly page-N.jpg, so a name with a directory
        // part never joins.
        if (numberOf(name) == 0 || !wholeJpeg(path)) {
            platform::log("A page of the open document is left out: its photo %s is missing or incomplete",
                          name.c_str());
            leftOut = true;
            continue;
        }
        // m_nextNumber ends above every kept page's number, so addPage never writes over a kept
        // photo; "page-7.jpg" makes it at least 8.
        m_nextNumber = std::max(m_nextNumber, numberOf(name) + 1);
        page.photo = path;
        m_document.addPage(std::move(page));
    }
    // The order is rewritten to list only the kept pages. A failure here is only logged, and the
    // missing pages are left out again at the next load.
    if (leftOut) {
        if (const auto error = saveOrder(m_document))
            platform::log("The open document's order cannot be written: %s", error->c_str());
    }
    // Runs after the pages are in m_document, so kept pages' photos and thumbnails stay, while
    // those of left-out pages are removed.
    removeUnnamedFiles();
}

void DocumentStore::removeUnnamedFiles()
{
    platform::sweepStaleTemporaryFiles(m_folder, kTemporaryPrefix);
    platform::sweepStaleTemporaryFiles(m_folder, kOrderTemporaryPrefix);
    // Base names, because the folder listing gives names without a path; each page keeps both its
    // photo and its thumbnail.
    std::set<std::string> named;
    for (const DocumentPage& page : m_document.pages()) {
        named.insert(baseName(page.photo));
        named.insert(baseName(thumbnailOf(page.photo)));
    }
    const QDir folder(QString::fromStdString(m_folder));
    // The pattern matches thumbnails as well as photos.
    for (const QString& entry : folder.entryList({"page-*.jpg"}, QDir::Files | QDir::System)) {
        const std::string name = entry.toStdString();
        const bool thumbnail = name.size() > 10 && name.substr(name.size() - 10) == ".thumb.jpg";
        // A thumbnail's number is read from its photo's name: "page-3.thumb.jpg" becomes
        // "page-3.jpg", number 3.
        const int number = numberOf(thumbnail ? name.substr(0, name.size() - 10) + ".jpg" : name);
        // Numbers of unnamed files count too, so a new page never takes a number whose old file
        // could not be removed.
        if (number > 0)
            m_nextNumber = std::max(m_nextNumber, number + 1);
        if (!named.count(name))
            QFile::remove(folder.filePath(entry));
    }
}

std::optional<std::string> DocumentStore::saveOrder(const Document& document)
{
    // The order names the photos by their names alone: the folder may move.
    Document relative;
    // Each page is copied and its photo reduced to a base name; the caller's document keeps its
    // full paths.
    for (DocumentPage page : document.pages()) {
        page.photo = baseName(page.photo);
        relative.addPage(std::move(page));
    }
    std::string error;
    if (!relative.save(orderPath(), &error))
        return error;
    return std::nullopt;
}

std::optional<std::string> DocumentStore::addPage(const QByteArray& photo, const QByteArray& thumbnail,
                                                  const platform::Quad& corners, PageMode mode)
{
    // The folder may not exist before the first page.
    if (const std::optional<std::string> failed = platform::makeFolders(m_folder))
        return failed;
    // The number is claimed only once the order naming it is saved. A failed add reuses it next
    // time, and Replace overwrites whatever that add left behind.
    const int number = m_nextNumber;
    DocumentPage page;
    page.photo = m_folder + "/" + photoName(number);
    page.corners = corners;
    page.mode = mode;
    std::string error;
    // The photo and thumbnail first: an order naming a page always finds it whole.
    if (!platform::writeFileWhole(photo, page.photo, &error, platform::ExistingEntry::Replace, kTemporaryPrefix) ||
        !platform::writeFileWhole(thumbnail, thumbnailOf(page.photo), &error, platform::ExistingEntry::Replace,
                                  kTemporaryPrefix)) {
        // Either write failed; removing the photo also covers a thumbnail write that failed after
        // the photo was written.
        QFile::remove(QString::fromStdString(page.photo));
        return error;
    }
    // The page is added to a copy, so m_document stays as it was if the order cannot be saved; in
    // that case both new files are removed.
    Document changed = m_document;
    changed.addPage(page);
    if (const std::optional<std::string> failed = saveOrder(changed)) {
        QFile::remove(QString::fromStdString(page.photo));
        QFile::remove(QString::fromStdString(thumbnailOf(page.photo)));
        return failed;
    }
    m_document = std::move(changed);
    m_nextNumber = number + 1;
    return std::nullopt;
}

std::optional<std::string> DocumentStore::change(const std::function<bool(Document&)>& edit)
{
    // The edit runs on a copy; m_document changes only once the edited order is saved.
    Document changed = m_document;
    if (!edit(changed))
        return std::string("there is no such page");
    if (const std::optional<std::string> failed = saveOrder(changed))
        return failed;
    m_document = std::move(changed);
    return std::nullopt;
}

std::optional<std::string> DocumentStore::movePage(int from, int to)
{
    return change([&](Document& document) { return document.movePage(from, to); });
}

std::optional<std::string> DocumentStore::turnPage(int index)
{
    return change([&](Document& document) { return document.turnPage(index); });
}

std::optional<std::string> DocumentStore::removePage(int index)
{
    if (index < 0 || index >= pageCount())
        return std::string("there is no such page");
    // The photo's path is taken before the change, because afterwards the index names another page
    // or none.
    const std::string photo = m_document.pages()[size_t(index)].photo;
    if (const std::optional<std::string> failed =
            change([&](Document& document) { return document.removePage(index); }))
        return failed;
    // Once the order no longer names them; what cannot go now goes at the next start.
    QFile::remove(QString::fromStdString(photo));
    QFile::remove(QString::fromStdString(thumbnailOf(photo)));
    return std::nullopt;
}

std::optional<std::string> DocumentStore::clear()
{
    // An empty document writes nothing and removes nothing.
    if (pageCount() == 0)
        return std::nullopt;
    // The empty order is written before anything is forgotten or deleted; if that fails, the pages
    // and their files stay.
    if (const std::optional<std::string> failed = saveOrder(Document()))
        return failed;
    m_document.clear();
    // With no page left, every page photo and thumbnail in the folder is unnamed and removed.
    // m_nextNumber keeps its value, so numbers are not reused while the store lives.
    removeUnnamedFiles();
    return std::nullopt;
}
