#include "Platform/ImageCanvas.h"

#include "Platform/WorkerPool.h"

#include "Platform/Memory.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#ifdef __SSE2__
#include <xmmintrin.h>
#include <emmintrin.h>
#endif

namespace platform {
namespace {

// One word from one layout to another.
struct Keep {
    static uint32_t convert(uint32_t w) { return w; }
};
struct XrgbToRgbx {
    static uint32_t convert(uint32_t w) { return w << 8; }
};
struct RgbxToXrgb {
    static uint32_t convert(uint32_t w) { return (w >> 8) | 0xff000000u; }
};

// The exact copy of a raster whose pixel grid lands on the canvas's grid:
// destination (x, y) takes source (i, j) = (A(x - X0) + B(y - Y0), C(x - X0) + D(y - Y0)),
// where A..D are 0 or +-1 (an orthogonal matrix, so its inverse is its transpose).
struct GridMap {
    int A, B, C, D, X0, Y0;
};

template <typename Conversion>
void copyGridScalar(const RasterImage& src, uint32_t* dst, int dstWordsPerLine, const GridMap& m, int x0, int y0,
                    int x1, int y1)
{
    const int wpl = src.wordsPerLine;
    const ptrdiff_t step = ptrdiff_t(m.A) + ptrdiff_t(m.C) * wpl;
    for (int y = y0; y < y1; ++y) {
        const int i = m.A * (x0 - m.X0) + m.B * (y - m.Y0);
        const int j = m.C * (x0 - m.X0) + m.D * (y - m.Y0);
        const uint32_t* s = src.words + ptrdiff_t(j) * wpl + i;
        uint32_t* d = dst + ptrdiff_t(y) * dstWordsPerLine;
        for (int x = x0; x < x1; ++x, s += step)
            d[x] = Conversion::convert(*s);
    }
}

#ifdef __SSE2__
template <typename Conversion>
__m128i convert4(__m128i v)
{
    if constexpr (std::is_same_v<Conversion, XrgbToRgbx>)
        return _mm_slli_epi32(v, 8);
    else if constexpr (std::is_same_v<Conversion, RgbxToXrgb>)
        return _mm_or_si128(_mm_srli_epi32(v, 8), _mm_set1_epi32(int(0xff000000u)));
    else
        return v;
}

// Axes exchanged (B and C are +-1, A = D = 0): destination columns come from
// source rows. Moves 4 x 4 blocks through registers, transposing them there,
// so both sides are read and written four words at a time.
template <typename Conversion>
void copyExchangedBlocks(const RasterImage& src, uint32_t* dst, int dstWordsPerLine, const GridMap& m, int x0,
                         int y0, int x1, int y1)
{
    const int wpl = src.wordsPerLine;
    for (int y = y0; y < y1; y += 4) {
        // Source column of destination row y, and of the block's first word.
        const int i = m.B * (y - m.Y0);
        const int iFirst = m.B > 0 ? i : i - 3;
        for (int x = x0; x < x1; x += 4) {
            __m128 rows[4];
            for (int k = 0; k < 4; ++k) {
                const int j = m.C * (x + k - m.X0);
                __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src.words + ptrdiff_t(j) * wpl + iFirst));
                if (m.B < 0)
                    v = _mm_shuffle_epi32(v, _MM_SHUFFLE(0, 1, 2, 3));
                rows[k] = _mm_castsi128_ps(v);
            }
            _MM_TRANSPOSE4_PS(rows[0], rows[1], rows[2], rows[3]);
            for (int k = 0; k < 4; ++k) {
                auto* d = reinterpret_cast<__m128i*>(dst + ptrdiff_t(y + k) * dstWordsPerLine + x);
                const __m128i v = convert4<Conversion>(_mm_castps_si128(rows[k]));
                // The rows written are not read again soon: store past the
                // cache, which spares reading every destination line first.
                if ((reinterpret_cast<uintptr_t>(d) & 15) == 0)
                    _mm_stream_si128(d, v);
                else
                    _mm_storeu_si128(d, v);
            }
        }
    }
}
#endif

// One destination row from one source row, read forwards (step 1) or
// backwards (step -1) from `s`.
template <typename Conversion>
void copyRow(const uint32_t* s, int step, uint32_t* d, int n)
{
    if constexpr (std::is_same_v<Conversion, Keep>) {
        if (step == 1) {
            std::memcpy(d, s, size_t(n) * 4);
            return;
        }
    }
    int x = 0;
#ifdef __SSE2__
    // Up to the first 16-byte boundary one word at a time, then four at a
    // time with streaming stores: the rows written are not read again soon,
    // and stores past the cache spare reading every destination line first.
    for (; x < n && (reinterpret_cast<uintptr_t>(d + x) & 15) != 0; ++x)
        d[x] = Conversion::convert(s[ptrdiff_t(x) * step]);
    if (step == 1) {
        for (; x + 4 <= n; x += 4)
            _mm_stream_si128(reinterpret_cast<__m128i*>(d + x),
                             convert4<Conversion>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x))));
    } else {
        for (; x + 4 <= n; x += 4) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s - x - 3));
            _mm_stream_si128(reinterpret_cast<__m128i*>(d + x),
                             convert4<Conversion>(_mm_shuffle_epi32(v, _MM_SHUFFLE(0, 1, 2, 3))));
        }
    }
#endif
    for (; x < n; ++x)
        d[x] = Conversion::convert(s[ptrdiff_t(x) * step]);
}

template <typename Conversion>
void copyGrid(const RasterImage& src, uint32_t* dst, int dstWordsPerLine, const GridMap& m, int x0, int y0, int x1,
              int y1)
{
    if (m.C == 0) {
        // Rows stay rows (upside down, mirrored or not): one row at a time.
        for (int y = y0; y < y1; ++y) {
            const int i = m.A * (x0 - m.X0);
            const int j = m.D * (y - m.Y0);
            copyRow<Conversion>(src.words + ptrdiff_t(j) * src.wordsPerLine + i, m.A,
                                dst + ptrdiff_t(y) * dstWordsPerLine + x0, x1 - x0);
        }
    } else {
        // Rows become columns: copy in tall, narrow tiles. A tile reads 32
        // source rows front to back side by side, which the prefetcher
        // follows, and writes every destination row in whole cache lines.
        // (Measured best on 12-megapixel photos.)
        constexpr int kTileWidth = 32;
        constexpr int kTileHeight = 1024;
        for (int ty = y0; ty < y1; ty += kTileHeight) {
            const int tyEnd = std::min(ty + kTileHeight, y1);
            for (int tx = x0; tx < x1; tx += kTileWidth) {
                const int txEnd = std::min(tx + kTileWidth, x1);
#ifdef __SSE2__
                const int yBlocks = ty + (tyEnd - ty) / 4 * 4;
                const int xBlocks = tx + (txEnd - tx) / 4 * 4;
                copyExchangedBlocks<Conversion>(src, dst, dstWordsPerLine, m, tx, ty, xBlocks, yBlocks);
                copyGridScalar<Conversion>(src, dst, dstWordsPerLine, m, xBlocks, ty, txEnd, yBlocks);
                copyGridScalar<Conversion>(src, dst, dstWordsPerLine, m, tx, yBlocks, txEnd, tyEnd);
#else
                copyGridScalar<Conversion>(src, dst, dstWordsPerLine, m, tx, ty, txEnd, tyEnd);
#endif
            }
        }
    }
#ifdef __SSE2__
    // Streamed stores are ordered before anyone reads the canvas.
    _mm_sfence();
#endif
}

bool nearInteger(float v, float tolerance) { return std::fabs(v - std::round(v)) <= tolerance; }

QImage toQImage(const RasterImage& raster)
{
    if (raster.layout == PixelLayout::Xrgb32)
        return QImage(reinterpret_cast<const uchar*>(raster.words), raster.width, raster.height,
                      qsizetype(raster.wordsPerLine) * 4, QImage::Format_RGB32);
    QImage copy(raster.width, raster.height, QImage::Format_RGB32);
    if (copy.isNull())
        return copy;
    for (int y = 0; y < raster.height; ++y) {
        const uint32_t* s = raster.words + ptrdiff_t(y) * raster.wordsPerLine;
        auto* d = reinterpret_cast<uint32_t*>(copy.scanLine(y));
        for (int x = 0; x < raster.width; ++x)
            d[x] = RgbxToXrgb::convert(s[x]);
    }
    return copy;
}

} // namespace

ImageCanvas::ImageCanvas(Size size)
{
    const double w = std::round(double(size.width));
    const double h = std::round(double(size.height));
    if (!(w >= 1 && h >= 1 && w * h <= double(Image::kMaxPixels) * 4))
        return;
    // Rows start on cache lines, so the copies below write whole lines.
    const qsizetype bytesPerLine = (qsizetype(w) * 4 + 63) / 64 * 64;
    void* block = nullptr;
    auto* memory = static_cast<uchar*>(allocateRaster(size_t(bytesPerLine) * size_t(h), &block));
    if (!memory)
        return;
    m_image = QImage(memory, int(w), int(h), bytesPerLine, QImage::Format_RGB32, std::free, block);
    if (m_image.isNull()) {
        std::free(block);
        return;
    }
    m_words = reinterpret_cast<uint32_t*>(m_image.bits());
    m_width = m_image.width();
    m_height = m_image.height();
    m_wordsPerLine = int(m_image.bytesPerLine() / 4);
    m_layout = PixelLayout::Xrgb32;
}

ImageCanvas::ImageCanvas(uint32_t* memory, int width, int height, int wordsPerLine, PixelLayout layout)
    : m_words(width > 0 && height > 0 && wordsPerLine >= width ? memory : nullptr)
    , m_width(width)
    , m_height(height)
    , m_wordsPerLine(wordsPerLine)
    , m_layout(layout)
    // y up: user y = 0 is the bottom row of the memory.
    , m_ctm{1, 0, 0, -1, 0, float(height)}
{
}

void ImageCanvas::drawImage(const RasterImage& raster, Rect rect)
{
    if (!isValid() || !raster.words || raster.width <= 0 || raster.height <= 0)
        return;
    if (!(rect.size.width != 0 && rect.size.height != 0))
        return;
    // Raster corner (i, j), j from the top row, to user space: the top row
    // goes to the rectangle's high-y edge.
    const AffineTransform toUser{rect.size.width / float(raster.width), 0, 0, -rect.size.height / float(raster.height),
                                 rect.origin.x, rect.origin.y + rect.size.height};
    const AffineTransform toDevice = toUser.concatenating(m_ctm);
    if (!drawExactly(raster, toDevice))
        drawResampled(raster, toDevice);
    m_touched = true;
}

bool ImageCanvas::drawExactly(const RasterImage& raster, const AffineTransform& t)
{
    const float coefficients[4] = {t.a, t.b, t.c, t.d};
    for (float v : coefficients)
        if (!(std::fabs(v) <= 1.0001f) || !nearInteger(v, 1e-4f))
            return false;
    const int A = int(std::round(t.a)), B = int(std::round(t.b));
    const int C = int(std::round(t.c)), D = int(std::round(t.d));
    const bool straight = std::abs(A) == 1 && std::abs(D) == 1 && B == 0 && C == 0;
    const bool swapped = std::abs(B) == 1 && std::abs(C) == 1 && A == 0 && D == 0;
    if (!straight && !swapped)
        return false;
    // The rounding of the coefficients may move the far corner by at most
    // this much; within a hundredth of a pixel the copy is still exact.
    const float drift = std::fabs(t.a - A) * raster.width + std::fabs(t.c - C) * raster.height +
                        std::fabs(t.b - B) * raster.width + std::fabs(t.d - D) * raster.height;
    if (!(drift < 0.01f) || !nearInteger(t.tx, 0.01f) || !nearInteger(t.ty, 0.01f))
        return false;

    // Destination pixel of source pixel (i, j): (A i + C j + X0, B i + D j + Y0).
    const int X0 = int(std::round(t.tx)) + (A + C - 1) / 2;
    const int Y0 = int(std::round(t.ty)) + (B + D - 1) / 2;
    const int cornersI[2] = {0, raster.width - 1};
    const int cornersJ[2] = {0, raster.height - 1};
    int minX = INT32_MAX, maxX = INT32_MIN, minY = INT32_MAX, maxY = INT32_MIN;
    for (int i : cornersI)
        for (int j : cornersJ) {
            minX = std::min(minX, A * i + C * j + X0);
            maxX = std::max(maxX, A * i + C * j + X0);
            minY = std::min(minY, B * i + D * j + Y0);
            maxY = std::max(maxY, B * i + D * j + Y0);
        }
    const int x0 = std::max(minX, 0), x1 = std::min(maxX + 1, m_width);
    const int y0 = std::max(minY, 0), y1 = std::min(maxY + 1, m_height);
    if (x0 >= x1 || y0 >= y1)
        return true;
    if (x0 > 0 || y0 > 0 || x1 < m_width || y1 < m_height)
        clearIfUntouched();

    // Inverse of an orthogonal 0/+-1 matrix is its transpose.
    const GridMap m{A, B, C, D, X0, Y0};
    auto copy = [&](int from, int to) {
        if (raster.layout == m_layout)
            copyGrid<Keep>(raster, m_words, m_wordsPerLine, m, x0, from, x1, to);
        else if (raster.layout == PixelLayout::Xrgb32)
            copyGrid<XrgbToRgbx>(raster, m_words, m_wordsPerLine, m, x0, from, x1, to);
        else
            copyGrid<RgbxToXrgb>(raster, m_words, m_wordsPerLine, m, x0, from, x1, to);
    };
    // A photo-sized copy is shared in two halves of the destination rows
    // with a free core: one core alone does not keep the memory busy, and
    // more than two gain little more. On a busy machine one does all.
    if (m_cores && int64_t(x1 - x0) * (y1 - y0) >= 1 << 20) {
        const int middle = y0 + (y1 - y0) / 2 / 4 * 4;
        m_cores->run(2, [&](int half) { half == 0 ? copy(y0, middle) : copy(middle, y1); });
    } else {
        copy(y0, y1);
    }
    return true;
}

void ImageCanvas::drawResampled(const RasterImage& raster, const AffineTransform& toDevice)
{
    const QImage source = toQImage(raster);
    if (source.isNull())
        return;
    clearIfUntouched();
    QImage target = m_layout == PixelLayout::Xrgb32
                        ? QImage(reinterpret_cast<uchar*>(m_words), m_width, m_height,
                                 qsizetype(m_wordsPerLine) * 4, QImage::Format_RGB32)
                        : toQImage({m_words, m_width, m_height, m_wordsPerLine, m_layout});
    if (target.isNull())
        return;
    {
        QPainter painter(&target);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setTransform(toDevice.toQTransform());
        painter.drawImage(QPointF(0, 0), source);
    }
    if (m_layout == PixelLayout::Rgbx32) {
        for (int y = 0; y < m_height; ++y) {
            const auto* s = reinterpret_cast<const uint32_t*>(target.constScanLine(y));
            uint32_t* d = m_words + ptrdiff_t(y) * m_wordsPerLine;
            for (int x = 0; x < m_width; ++x)
                d[x] = XrgbToRgbx::convert(s[x]);
        }
    }
}

void ImageCanvas::clearIfUntouched()
{
    if (m_touched)
        return;
    // A new canvas is transparent black; ours are opaque, so black.
    const uint32_t black = m_layout == PixelLayout::Xrgb32 ? 0xff000000u : 0u;
    for (int y = 0; y < m_height; ++y)
        std::fill_n(m_words + ptrdiff_t(y) * m_wordsPerLine, m_width, black);
    m_touched = true;
}

std::shared_ptr<const Image> ImageCanvas::makeImage()
{
    if (m_image.isNull() || !m_words)
        return nullptr;
    clearIfUntouched();
    m_words = nullptr;
    return std::make_shared<const Image>(std::move(m_image), ImageOrientation::Up);
}

} // namespace platform
