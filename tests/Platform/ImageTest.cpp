#include "Platform/Image.h"
#include "TestSupport.h"

#include <QTemporaryDir>
#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

using platform::Image;
using platform::ImageOrientation;

namespace {

TEST(ImageLoad, PhotoWithItsOrientationTag)
{
    std::string error;
    const auto upright = Image::load(testsupport::fixturePath("c00_A4.jpg"), &error);
    ASSERT_TRUE(upright) << error;
    EXPECT_EQ(upright->orientation(), ImageOrientation::Up);
    EXPECT_EQ(upright->size(), (platform::Size{1600, 1200}));

    // Stored turned, tagged 6: the pixels stay as stored, the size is as displayed.
    const auto turned = Image::load(testsupport::fixturePath("v00_o6_c00_A4.jpg"), &error);
    ASSERT_TRUE(turned) << error;
    EXPECT_EQ(turned->orientation(), ImageOrientation::Right);
    EXPECT_EQ(turned->storedWidth(), 1200);
    EXPECT_EQ(turned->storedHeight(), 1600);
    EXPECT_EQ(turned->size(), (platform::Size{1600, 1200}));
    EXPECT_EQ(turned->pixels().format(), QImage::Format_RGB32);
}

TEST(ImageLoad, BadFilesGiveOneClearLine)
{
    QTemporaryDir dir;
    const std::string unreadable = dir.filePath("unreadable.jpg").toStdString();
    std::filesystem::copy_file(testsupport::fixturePath("c00_A4.jpg"), unreadable);
    std::filesystem::permissions(unreadable, std::filesystem::perms::none);
    const bool runningAsRoot = std::ifstream(unreadable).good();

    const struct {
        std::string path;
        const char* says;
    } cases[] = {
        {dir.filePath("missing.jpg").toStdString(), "no such file"},
        {dir.path().toStdString(), "is a folder"},
        {testsupport::fixturePath("not-an-image.jpg"), "not an image"},
        {testsupport::fixturePath("huge-30000x30000.png"), "30000 x 30000 pixels, more than the 200-megapixel limit"},
        {testsupport::fixturePath("truncated.jpg"), "damaged or incomplete"},
        {unreadable, "permission denied"},
    };
    for (const auto& c : cases) {
        if (c.path == unreadable && runningAsRoot)
            continue; // root reads every file
        std::string error;
        EXPECT_FALSE(Image::load(c.path, &error)) << c.path;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
}

TEST(ImageLoad, TransparentPixelsBecomeWhitePaper)
{
    QImage withAlpha(2, 1, QImage::Format_ARGB32);
    withAlpha.setPixel(0, 0, qRgba(0, 0, 0, 0));
    withAlpha.setPixel(1, 0, qRgba(10, 20, 30, 255));
    const Image image(withAlpha);
    EXPECT_EQ(image.pixels().format(), QImage::Format_RGB32);
    EXPECT_EQ(image.pixels().pixel(0, 0), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixels().pixel(1, 0), qRgb(10, 20, 30));
}

TEST(ImageSave, WritesWholeFilesOrNothing)
{
    QTemporaryDir dir;
    QImage pixels(3, 2, QImage::Format_RGB32);
    pixels.fill(qRgb(1, 2, 3));
    const Image image(pixels);
    std::string error;
    const std::string path = dir.filePath("page.png").toStdString();
    ASSERT_TRUE(image.save(path, &error)) << error;
    const auto back = Image::load(path, &error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(back->pixels(), pixels);

    const std::string nowhere = dir.filePath("no/such/folder/page.png").toStdString();
    EXPECT_FALSE(image.save(nowhere, &error));
    EXPECT_FALSE(std::filesystem::exists(nowhere));
    EXPECT_FALSE(error.empty());
}

} // namespace

namespace {

QByteArray fixtureBytes(const char* name)
{
    QFile file(QString::fromStdString(testsupport::fixturePath(name)));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

// A small JPEG whose start-of-frame header is rewritten to claim
// `width` x `height` pixels: a few hundred bytes promising gigabytes.
QByteArray headerBomb(int width, int height)
{
    QImage tiny(16, 16, QImage::Format_RGB32);
    tiny.fill(Qt::gray);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    tiny.save(&buffer, "JPEG");
    for (int i = 0; i + 8 < bytes.size(); ++i) {
        if (uchar(bytes[i]) == 0xFF && uchar(bytes[i + 1]) == 0xC0) { // baseline start of frame
            bytes[i + 5] = char(height >> 8);
            bytes[i + 6] = char(height & 0xFF);
            bytes[i + 7] = char(width >> 8);
            bytes[i + 8] = char(width & 0xFF);
            break;
        }
    }
    return bytes;
}

QByteArray progressiveJpeg()
{
    std::string error;
    const auto photo = Image::load(testsupport::fixturePath("c00_A4.jpg"), &error);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "JPEG");
    writer.setProgressiveScanWrite(true);
    EXPECT_TRUE(writer.write(photo->pixels()));
    return bytes;
}

// Damaged data refuses the photo instead of becoming a blank part of a page.
TEST(ImageLoad, DamagedOrLyingFilesAreRefused)
{
    QTemporaryDir dir;
    const QByteArray baseline = fixtureBytes("c00_A4.jpg");
    const QByteArray progressive = progressiveJpeg();
    const struct Case {
        std::string name;
        QByteArray bytes;
        const char* says;
    } cases[] = {
        {"cut at 10%.jpg", baseline.left(baseline.size() / 10), "damaged or incomplete"},
        {"cut at 50%.jpg", baseline.left(baseline.size() / 2), "damaged or incomplete"},
        {"cut at 99%.jpg", baseline.left(baseline.size() * 99 / 100), "damaged or incomplete"},
        {"progressive cut at 50%.jpg", progressive.left(progressive.size() / 2), "damaged or incomplete"},
        {"progressive cut at 99%.jpg", progressive.left(progressive.size() * 99 / 100), "damaged or incomplete"},
        {"bomb.jpg", headerBomb(14142, 14142), "its header promises 14142 x 14142 pixels"},
    };
    testsupport::LogCapture quiet;
    for (const Case& c : cases) {
        const std::string path = dir.filePath(QString::fromStdString(c.name)).toStdString();
        QFile out(QString::fromStdString(path));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(c.bytes);
        out.close();
        std::string error;
        EXPECT_EQ(Image::load(path, &error), nullptr) << c.name;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.name << ": " << error;
        EXPECT_EQ(error.rfind(path + ": ", 0), 0u) << error;
        error.clear();
        EXPECT_EQ(Image::loadData(c.bytes, "-", &error), nullptr) << c.name << " from standard input";
        EXPECT_NE(error.find(c.says), std::string::npos) << c.name << ": " << error;
    }
    // The whole files still open.
    std::string error;
    EXPECT_NE(Image::loadData(baseline, "-", &error), nullptr) << error;
    EXPECT_NE(Image::loadData(progressive, "-", &error), nullptr) << error;
}

// Only regular files are photos: a pipe or a device is refused at once
// rather than read forever or waited on.
TEST(ImageLoad, PipesAndDevicesAreRefusedAtOnce)
{
    QTemporaryDir dir;
    const std::string fifo = dir.filePath("x.jpg").toStdString();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {fifo, std::string("/dev/null"), std::string("/dev/zero")}) {
        std::string error;
        EXPECT_EQ(Image::load(path, &error), nullptr) << path;
        EXPECT_NE(error.find("is not a regular file"), std::string::npos) << error;
    }
}

// File names are bytes: one that is not UTF-8 opens under its own bytes.
TEST(ImageLoad, ANameThatIsNotUtf8Opens)
{
    QTemporaryDir dir;
    const std::string latin1 = dir.path().toStdString() + "/caf\xe9.jpg";
    const QByteArray bytes = fixtureBytes("c00_A4.jpg");
    const int fd = ::open(latin1.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.constData(), size_t(bytes.size())), bytes.size());
    ::close(fd);
    std::string error;
    const auto image = Image::load(latin1, &error);
    ASSERT_NE(image, nullptr) << error;
    EXPECT_EQ(image->size(), (platform::Size{1600, 1200}));
    EXPECT_EQ(Image::load(dir.path().toStdString() + "/caf\xc3\xa9.jpg", &error), nullptr)
        << "the UTF-8 spelling is another name";
    ::unlink(latin1.c_str()); // a name the temporary folder's cleaning cannot spell
}

} // namespace

namespace {

// A 64 x 64 photo whose pixels all differ from their neighbours, so no
// encoder squeezes it into a few bytes. 64 pixels a row leave BMP's rows
// unpadded: its last byte is a pixel's.
QImage sample()
{
    QImage pixels(64, 64, QImage::Format_RGB32);
    for (int y = 0; y < pixels.height(); ++y)
        for (int x = 0; x < pixels.width(); ++x)
            pixels.setPixel(x, y, qRgb((x * 7 + y) & 255, (y * 5) & 255, ((x ^ y) * 3) & 255));
    return pixels;
}

void appendLittle16(QByteArray& bytes, int value)
{
    bytes.append(char(value & 0xff));
    bytes.append(char((value >> 8) & 0xff));
}

void appendBig32(QByteArray& bytes, quint32 value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.append(char((value >> shift) & 0xff));
}

// Qt reads GIF but does not write it: a grey GIF whose codes are all 9-bit
// literals (a clear code every 254 keeps the table from growing).
QByteArray handMadeGif(const QImage& pixels)
{
    QByteArray bytes("GIF89a");
    appendLittle16(bytes, pixels.width());
    appendLittle16(bytes, pixels.height());
    bytes.append(char(0xF7)); // a colour table of 256 entries follows
    bytes.append(2, '\0');
    for (int grey = 0; grey < 256; ++grey)
        bytes.append(3, char(grey));
    bytes.append(',');
    appendLittle16(bytes, 0);
    appendLittle16(bytes, 0);
    appendLittle16(bytes, pixels.width());
    appendLittle16(bytes, pixels.height());
    bytes.append('\0');
    bytes.append(char(8)); // code size
    QByteArray codes;
    quint32 pending = 0;
    int pendingBits = 0;
    auto put = [&](int code) {
        pending |= quint32(code) << pendingBits;
        for (pendingBits += 9; pendingBits >= 8; pendingBits -= 8, pending >>= 8)
            codes.append(char(pending & 0xff));
    };
    for (int i = 0; i < pixels.width() * pixels.height(); ++i) {
        if (i % 254 == 0)
            put(256); // clear
        put(qGray(pixels.pixel(i % pixels.width(), i / pixels.width())));
    }
    put(257); // end of information
    if (pendingBits > 0)
        codes.append(char(pending & 0xff));
    for (qsizetype at = 0; at < codes.size(); at += 255) {
        const QByteArray piece = codes.mid(at, 255);
        bytes.append(char(piece.size()));
        bytes.append(piece);
    }
    bytes.append('\0');
    bytes.append(';'); // trailer
    return bytes;
}

// Qt reads TGA but does not write it: uncompressed 24-bit, with the closing
// footer its reader looks for, and an identifier field (a TGA starting with
// zero bytes would be taken for a cursor).
QByteArray handMadeTga(const QImage& pixels)
{
    const QByteArray id("Quillo");
    QByteArray bytes;
    bytes.append(char(id.size()));
    bytes.append('\0');       // no colour map
    bytes.append(char(2));    // true colour, uncompressed
    bytes.append(5, '\0');    // colour map fields
    appendLittle16(bytes, 0); // origin
    appendLittle16(bytes, 0);
    appendLittle16(bytes, pixels.width());
    appendLittle16(bytes, pixels.height());
    bytes.append(char(24));
    bytes.append(char(0x20)); // rows top to bottom
    bytes.append(id);
    for (int y = 0; y < pixels.height(); ++y)
        for (int x = 0; x < pixels.width(); ++x) {
            const QRgb rgb = pixels.pixel(x, y);
            bytes.append(char(qBlue(rgb)));
            bytes.append(char(qGreen(rgb)));
            bytes.append(char(qRed(rgb)));
        }
    bytes.append(8, '\0'); // no extension or developer area
    bytes.append("TRUEVISION-XFILE.", 18);
    return bytes;
}

quint32 crc32(const QByteArray& bytes)
{
    quint32 crc = 0xffffffffu;
    for (const char byte : bytes) {
        crc ^= uchar(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = crc & 1 ? (crc >> 1) ^ 0xedb88320u : crc >> 1;
    }
    return ~crc;
}

// Qt reads MNG but does not write it: the chunks of a PNG between a MNG
// header and end.
QByteArray handMadeMng(const QImage& pixels)
{
    auto appendChunk = [](QByteArray& bytes, const char* type, const QByteArray& data) {
        appendBig32(bytes, quint32(data.size()));
        const QByteArray typed = type + data;
        bytes.append(typed);
        appendBig32(bytes, crc32(typed));
    };
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(pixels.save(&buffer, "PNG"));
    QByteArray header;
    for (const quint32 field : {quint32(pixels.width()), quint32(pixels.height()), 1u, 0u, 0u, 0u, 1u})
        appendBig32(header, field); // size, ticks a second, layers, frames, play time, simplicity
    QByteArray bytes("\x8aMNG\r\n\x1a\n", 8);
    appendChunk(bytes, "MHDR", header);
    bytes.append(png.mid(8)); // its chunks, without the PNG signature
    appendChunk(bytes, "MEND", {});
    return bytes;
}

QByteArray written(const QImage& pixels, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    EXPECT_TRUE(writer.write(pixels)) << format << ": " << writer.errorString().toStdString();
    return bytes;
}

// Every format Qt reads on this machine, whole, with zero bytes after its end,
// cut to a quarter and without its last byte: whole files open at their size,
// cut ones are refused as damaged, never shown with their missing part blank.
TEST(ImageLoad, CopiesCutShortAreRefusedInEveryFormat)
{
    const QImage pixels = sample();
    struct Format {
        std::string name;
        QByteArray bytes;
        // The decoder never took bytes after the file's end: a WBMP is known
        // by its exact length, a TGA by its closing footer, and an ICNS reads
        // what follows as one more icon.
        bool takesTrailingBytes = true;
        // WBMP and TGA again: a cut copy is no image of theirs at all.
        bool cutIsNoImage = false;
        // The PNG decoder fills in a final checksum left off on purpose, as
        // some writers leave it off; every pixel is there.
        bool opensWithoutLastByte = false;
    };
    std::vector<Format> formats;
    for (const QByteArray& name : QImageWriter::supportedImageFormats()) {
        if (name == "jpg" || name == "tif")
            continue; // the same writers as jpeg and tiff
        formats.push_back({name.toStdString(), written(pixels, name.constData())});
    }
    formats.push_back({"gif", handMadeGif(pixels)});
    formats.push_back({"tga", handMadeTga(pixels)});
    formats.push_back({"mng", handMadeMng(pixels)});
    for (Format& f : formats) {
        f.takesTrailingBytes = f.name != "wbmp" && f.name != "tga" && f.name != "icns";
        f.cutIsNoImage = f.name == "wbmp" || f.name == "tga";
        f.opensWithoutLastByte = f.name == "png";
    }

    // Every format this machine reads is in the table.
    std::set<std::string> covered;
    for (const Format& f : formats)
        covered.insert(f.name);
    for (const QByteArray& name : QImageReader::supportedImageFormats())
        EXPECT_TRUE(covered.count(name.toStdString()) || name == "jpg" || name == "tif")
            << name.toStdString() << " is read here but not tested";

    QTemporaryDir dir;
    testsupport::LogCapture quiet;
    for (const Format& f : formats) {
        const struct Variant {
            const char* name;
            QByteArray bytes;
            bool opens;
            const char* says;
        } variants[] = {
            {"whole", f.bytes, true, nullptr},
            {"with zero bytes after it", f.bytes + QByteArray(16, '\0'), f.takesTrailingBytes, nullptr},
            {"cut to a quarter", f.bytes.left(f.bytes.size() / 4), false,
             f.cutIsNoImage ? "not an image" : "damaged or incomplete"},
            {"without its last byte", f.bytes.chopped(1), f.opensWithoutLastByte,
             f.cutIsNoImage ? "not an image" : "damaged or incomplete"},
        };
        for (const Variant& v : variants) {
            if (!v.opens && !v.says)
                continue;
            SCOPED_TRACE(f.name + " " + v.name);
            const QString path = dir.filePath(QString::fromStdString("photo." + f.name));
            QFile out(path);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            out.write(v.bytes);
            out.close();
            std::string fromFileError;
            std::string fromDataError;
            const auto fromFile = Image::load(path.toStdString(), &fromFileError);
            const auto fromData = Image::loadData(v.bytes, "-", &fromDataError);
            if (v.opens) {
                ASSERT_NE(fromFile, nullptr) << fromFileError;
                ASSERT_NE(fromData, nullptr) << fromDataError;
                EXPECT_EQ(fromFile->size(), (platform::Size{64, 64}));
                EXPECT_EQ(fromData->size(), (platform::Size{64, 64}));
            } else {
                EXPECT_EQ(fromFile, nullptr);
                EXPECT_EQ(fromData, nullptr);
                EXPECT_NE(fromFileError.find(v.says), std::string::npos) << fromFileError;
                EXPECT_NE(fromDataError.find(v.says), std::string::npos) << fromDataError;
            }
        }
    }
}

} // namespace

namespace {

// Feeds `head` and then `zeros` zero bytes into a pipe from a thread, as a
// program writing to Quillo's standard input does, and closes it.
class PipeFeed {
public:
    PipeFeed(QByteArray head, int64_t zeros)
        : m_total(head.size() + zeros)
    {
        EXPECT_EQ(::pipe2(m_fds, O_CLOEXEC), 0);
        m_writer = std::thread([this, head = std::move(head), zeros] {
            writeAll(head);
            const QByteArray block(64 * 1024, '\0');
            for (int64_t left = zeros; left > 0; left -= block.size())
                writeAll(block.left(qsizetype(std::min<int64_t>(left, block.size()))));
            ::close(m_fds[1]);
        });
    }
    ~PipeFeed()
    {
        consumed();
        ::close(m_fds[0]);
    }
    PipeFeed(const PipeFeed&) = delete;
    PipeFeed& operator=(const PipeFeed&) = delete;

    int readEnd() const { return m_fds[0]; }

    // The bytes the reader took: all that was fed, less what it left in the pipe.
    int64_t consumed()
    {
        if (m_writer.joinable()) {
            char sink[64 * 1024];
            for (ssize_t got; (got = ::read(m_fds[0], sink, sizeof sink)) != 0;) {
                if (got > 0)
                    m_left += got;
                else if (errno != EINTR)
                    break;
            }
            m_writer.join();
        }
        return m_total - m_left;
    }

private:
    void writeAll(const QByteArray& bytes)
    {
        for (qsizetype done = 0; done < bytes.size();) {
            const ssize_t wrote = ::write(m_fds[1], bytes.constData() + done, size_t(bytes.size() - done));
            if (wrote > 0)
                done += wrote;
            else if (errno != EINTR)
                return;
        }
    }

    int m_fds[2] = {-1, -1};
    int64_t m_total = 0;
    int64_t m_left = 0;
    std::thread m_writer;
};

// A photo of noise: its PNG is larger than the first piece of a stream.
QImage noise(int width, int height)
{
    QImage pixels(width, height, QImage::Format_RGB32);
    quint32 state = 12345;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            pixels.setPixel(x, y, state >> 8);
        }
    return pixels;
}

// A stream is read to its end only while it can still be the photo it
// claims to be: zeros stop after the first piece, a header over the pixel
// limit at once, a small image followed by endless bytes at what such an
// image could take; whole photos of any size still open.
TEST(ImageLoadStream, StopsReadingOnceTheStreamCannotBeAPhoto)
{
    constexpr int64_t kPiece = 64 * 1024;
    constexpr int64_t kMiB = 1024 * 1024;
    const QByteArray photo = fixtureBytes("c00_A4.jpg");
    const QByteArray largePng = written(noise(200, 200), "png");
    const QByteArray tiff = written(noise(200, 200), "tiff");
    const QByteArray smallPng = written(noise(16, 16), "png");
    const QByteArray overLimit = fixtureBytes("huge-30000x30000.png");
    ASSERT_GT(largePng.size(), kPiece);

    const struct Case {
        const char* name;
        QByteArray head;
        int64_t zerosAfter;
        platform::Size opensAt; // {0, 0}: refused
        const char* says;
        int64_t readsAtMost;
    } cases[] = {
        {"zeros", {}, 32 * kMiB, {}, "not an image Quillo can read", 2 * kPiece},
        {"a JPEG photo", photo, 0, {1600, 1200}, nullptr, photo.size()},
        {"a PNG larger than a piece", largePng, 0, {200, 200}, nullptr, largePng.size()},
        {"a TIFF, its directory after its pixels", tiff, 0, {200, 200}, nullptr, tiff.size()},
        {"a small PNG", smallPng, 0, {16, 16}, nullptr, smallPng.size()},
        {"a 16 x 16 PNG, then endless zeros", smallPng, 48 * kMiB, {}, "a 16 x 16 image could take", 24 * kMiB},
        {"a header over the pixel limit, then zeros", overLimit, 32 * kMiB, {}, "more than the 200-megapixel limit",
         2 * kPiece},
    };
    testsupport::LogCapture quiet;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PipeFeed feed(c.head, c.zerosAfter);
        std::string error;
        const auto image = Image::loadStream(feed.readEnd(), "-", &error);
        if (c.says) {
            EXPECT_EQ(image, nullptr);
            EXPECT_EQ(error.rfind("-: ", 0), 0u) << error;
            EXPECT_NE(error.find(c.says), std::string::npos) << error;
        } else {
            ASSERT_NE(image, nullptr) << error;
            EXPECT_EQ(image->size(), c.opensAt);
        }
        EXPECT_LE(feed.consumed(), c.readsAtMost);
    }
}

TEST(ImageLoadStream, AReadErrorIsOneClearLine)
{
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    std::string error;
    EXPECT_EQ(Image::loadStream(fds[1], "-", &error), nullptr); // the end that cannot be read
    EXPECT_EQ(error, "-: cannot be read (" + std::string(std::strerror(EBADF)) + ")");
    ::close(fds[0]);
    ::close(fds[1]);
}

} // namespace
