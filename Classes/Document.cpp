// A document's list of pages and its file.
#include "Classes/Document.h"

#include "Platform/WholeFile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace {

// The largest document file read: a few hundred bytes a page.
constexpr qint64 kMaxDocumentBytes = 16 * 1024 * 1024;
// fromBytes accepts only this version, and toBytes writes it.
constexpr int kFormatVersion = 1;

// A negative index is rejected before the cast, which would otherwise turn it into a huge count.
bool inRange(int index, size_t count)
{
    return index >= 0 && size_t(index) < count;
}

std::optional<DocumentPage> pageFrom(const QJsonValue& value, int index, std::string* reason)
{
    // Pages are named from 1 in messages. `reason` must not be null in any function here that
    // writes to it.
    const std::string which = "page " + std::to_string(index + 1);
    if (!value.isObject()) {
        *reason = which + " is not an object";
        return std::nullopt;
    }
    const QJsonObject object = value.toObject();
    DocumentPage page;
    // A photo that is missing or is not a string reads as empty and is rejected.
    page.photo = object.value("photo").toString().toStdString();
    if (page.photo.empty()) {
        *reason = which + " has no photo";
        return std::nullopt;
    }
    const QJsonValue corners = object.value("corners");
    if (corners.isArray()) {
        const QJsonArray numbers = corners.toArray();
        platform::Quad quad{};
        // The corners are read as x0, y0, x1, y1 and so on: an even i goes to x and an odd i to y.
        // The loop stops at the first value that is not a finite number below 1e30 in size.
        bool finite = numbers.size() == 8;
        for (int i = 0; finite && i < 8; ++i) {
            const double v = numbers[i].toDouble(NAN);
            // A value that is not a number reads as NaN, and isDouble also rejects it. The 1e30
            // bound keeps the value well within the range of float.
            finite = numbers[i].isDouble() && std::isfinite(v) && std::fabs(v) < 1e30;
            (i % 2 ? quad[size_t(i / 2)].y : quad[size_t(i / 2)].x) = float(v);
        }
        if (!finite) {
            *reason = which + "'s corners are not eight finite numbers";
            return std::nullopt;
        }
        page.corners = quad;
    } else if (!corners.isUndefined() && !corners.isNull()) {
        *reason = which + "'s corners are not eight finite numbers";
        return std::nullopt;
    }
    // A missing mode reads as "document".
    const std::optional<PageMode> mode = pageModeNamed(object.value("mode").toString("document").toStdString());
    if (!mode) {
        *reason = which + " has a mode of no known name";
        return std::nullopt;
    }
    page.mode = *mode;
    const QJsonValue turn = object.value("turn");
    // A missing turn reads as 0. A value of another type, or any other angle such as 45, is
    // rejected.
    const double degrees = turn.toDouble(0);
    if (!(turn.isUndefined() || turn.isDouble()) ||
        !(degrees == 0 || degrees == 90 || degrees == 180 || degrees == 270)) {
        *reason = which + "'s turn is not 0, 90, 180 or 270 degrees";
        return std::nullopt;
    }
    page.turn = int(degrees);
    return page;
}

} // namespace

void Document::addPage(DocumentPage page)
{
    m_pages.push_back(std::move(page));
}

bool Document::removePage(int index)
{
    if (!inRange(index, m_pages.size()))
        return false;
    m_pages.erase(m_pages.begin() + index);
    return true;
}

bool Document::movePage(int from, int to)
{
    if (!inRange(from, m_pages.size()) || !inRange(to, m_pages.size()))
        return false;
    // The page is taken out first and then inserted into the shorter list. From 0 to 2, [A, B, C,
    // D] becomes [B, C, A, D]. Since `to` is below the original size, it is at most the new size.
    DocumentPage page = std::move(m_pages[size_t(from)]);
    m_pages.erase(m_pages.begin() + from);
    m_pages.insert(m_pages.begin() + to, std::move(page));
    return true;
}

bool Document::turnPage(int index)
{
    if (!inRange(index, m_pages.size()))
        return false;
    // Turning moves through 0, 90, 180 and 270 and then back to 0.
    m_pages[size_t(index)].turn = (m_pages[size_t(index)].turn + 90) % 360;
    return true;
}

QByteArray Document::toBytes() const
{
    QJsonArray pages;
    for (const DocumentPage& page : m_pages) {
        QJsonObject object;
        object["photo"] = QString::fromStdString(page.photo);
        // Pages without corners leave out the key, so fromBytes reads them back as having none.
        if (page.corners) {
            QJsonArray numbers;
            for (const platform::Point& p : *page.corners) {
                numbers.append(double(p.x));
                numbers.append(double(p.y));
            }
            object["corners"] = numbers;
        }
        object["mode"] = pageModeName(page.mode);
        object["turn"] = page.turn;
        pages.append(object);
    }
    QJsonObject root;
    root["version"] = kFormatVersion;
    root["pages"] = pages;
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

std::optional<Document> Document::fromBytes(const QByteArray& bytes, std::string* reason)
{
    QJsonParseError error{};
    const QJsonDocument json = QJsonDocument::fromJson(bytes, &error);
    // Only unparsable bytes are null here. A top-level array parses, but its empty object then
    // fails the version check.
    if (json.isNull()) {
        *reason = "not a document: " + error.errorString().toStdString();
        return std::nullopt;
    }
    const QJsonObject root = json.object();
    // A missing version reads as 0 and is rejected.
    if (root.value("version").toInt(0) != kFormatVersion || !root.value("pages").isArray()) {
        *reason = "not a document of a version this program reads";
        return std::nullopt;
    }
    Document document;
    const QJsonArray pages = root.value("pages").toArray();
    for (int i = 0; i < pages.size(); ++i) {
        std::optional<DocumentPage> page = pageFrom(pages[i], i, reason);
        // The first bad page rejects the whole document, and pageFrom has already written the
        // reason.
        if (!page)
            return std::nullopt;
        document.addPage(std::move(*page));
    }
    return document;
}

bool Document::save(const std::string& path, std::string* error) const
{
    return platform::writeFileWhole(toBytes(), path, error, platform::ExistingEntry::Replace, ".quillo-document-");
}

std::optional<Document> Document::load(const std::string& path, std::string* reason)
{
    // Files above kMaxDocumentBytes are not accepted as read.
    const platform::FileContent content = platform::readRegularFile(path, kMaxDocumentBytes);
    if (content.status == platform::FileContent::Status::Missing) {
        *reason = path + ": no such file";
        return std::nullopt;
    }
    if (content.status != platform::FileContent::Status::Read) {
        *reason = content.reason;
        return std::nullopt;
    }
    std::optional<Document> document = fromBytes(content.bytes, reason);
    if (!document)
        *reason = path + ": " + *reason;
    return document;
}
