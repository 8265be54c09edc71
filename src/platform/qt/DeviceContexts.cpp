// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/qt/DeviceContexts.h"

#include "platform/qt/Fonts.h"

#include <QFontMetrics>
#include <QPainter>

namespace platform::qt {

namespace {

// Draws on what a device context stands for: the paint's painter, or a painter of
// its own on the bitmap selected into a memory device context.
template <class Draw>
bool WithPainter(QPainter* paint, QImage* bitmap, Draw&& draw)
{
    // The paint's painter is shared by all calls of that paint, so save and restore keep a clip,
    // pen, font or composition mode set by one call from reaching the next.
    if (paint) {
        paint->save();
        draw(*paint);
        paint->restore();
        return true;
    }
    if (bitmap && !bitmap->isNull()) {
        // QPainter cannot paint on an 8-bit indexed image, and a one-bit image has room for two
        // colours only. The stored image itself is replaced, so the conversion lasts, while its
        // handle and size stay the same.
        if (bitmap->format() == QImage::Format_Indexed8 || bitmap->format() == QImage::Format_Mono ||
            bitmap->format() == QImage::Format_MonoLSB)
            *bitmap = bitmap->convertToFormat(QImage::Format_RGB32);
        QPainter painter(bitmap);
        draw(painter);
        return true;
    }
    return false;
}

} // namespace

HBITMAP DeviceContexts::AddBitmap(QImage image)
{
    if (image.isNull())
        return 0;
    // A handle is the bitmap's position counted from one, which leaves 0 free for "none". Bitmaps
    // are not removed while this object lives, as that would shift the later handles.
    bitmaps_.push_back(std::move(image));
    return static_cast<HBITMAP>(bitmaps_.size());
}

const QImage* DeviceContexts::Bitmap(HBITMAP bitmap) const
{
    // With two bitmaps stored, 1 and 2 are valid, and 0 and 3 give null. The pointer returned
    // holds only until the next AddBitmap, which may move the images.
    if (bitmap < 1 || static_cast<std::size_t>(bitmap) > bitmaps_.size())
        return nullptr;
    return &bitmaps_[static_cast<std::size_t>(bitmap) - 1];
}

// The cast is allowed because this method runs on a non-const object, whose images are not const
// themselves.
QImage* DeviceContexts::Image(HBITMAP bitmap) { return const_cast<QImage*>(Bitmap(bitmap)); }

DeviceContexts::Context* DeviceContexts::Find(HDC dc)
{
    // find() is used because operator[] would add an empty context for an unknown handle.
    auto it = contexts_.find(dc);
    return it == contexts_.end() ? nullptr : &it->second;
}

const DeviceContexts::Context* DeviceContexts::Find(HDC dc) const
{
    auto it = contexts_.find(dc);
    return it == contexts_.end() ? nullptr : &it->second;
}

HDC DeviceContexts::BeginPaint(QPainter& painter)
{
    // Paint and memory contexts draw their handles from one rising counter, so the handle of an
    // ended context does not come to mean a newer one.
    HDC dc = next_++;
    contexts_[dc] = Context{&painter, 0, MM_TEXT};
    ++painting_;
    return dc;
}

void DeviceContexts::EndPaint(HDC dc)
{
    Context* context = Find(dc);
    // Memory contexts and handles already ended are ignored, which keeps painting_ in step with
    // the paints still open.
    if (!context || !context->painter)
        return;
    contexts_.erase(dc);
    --painting_;
}

HDC DeviceContexts::CreateCompatibleDC(HDC dc)
{
    // Compatible with the screen (dc 0) or with a device context that exists.
    if (dc != 0 && !Find(dc))
        return 0;
    HDC memory = next_++;
    // The new context has no bitmap yet, so TextOut into it fails until SelectObject gives it one.
    contexts_[memory] = Context{};
    return memory;
}

HBITMAP DeviceContexts::SelectObject(HDC dc, HBITMAP bitmap)
{
    Context* context = Find(dc);
    // Bitmap 0 is accepted and deselects the current one. A result of 0 can mean a refusal or that
    // nothing was selected before.
    if (!context || context->painter || (bitmap != 0 && !Bitmap(bitmap)))
        return 0;
    HBITMAP previous = context->selected;
    context->selected = bitmap;
    return previous;
}

int DeviceContexts::GetMapMode(HDC dc) const
{
    const Context* context = Find(dc);
    return context ? context->mapMode : 0;
}

int DeviceContexts::SetMapMode(HDC dc, int mode)
{
    // Only the text mode, one logical unit a pixel, is drawn; any other is refused.
    Context* context = Find(dc);
    if (!context || mode != MM_TEXT)
        return 0;
    int previous = context->mapMode;
    context->mapMode = mode;
    return previous;
}

bool DeviceContexts::GetObject(HBITMAP bitmap, BITMAP& info) const
{
    const QImage* image = Bitmap(bitmap);
    if (!image)
        return false;
    info.width = image->width();
    info.height = image->height();
    return true;
}

bool DeviceContexts::BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
                            std::uint32_t rop)
{
    Context* to = Find(dest);
    Context* from = Find(source);
    if (!to || !from || rop != SRCCOPY || width < 0 || height < 0)
        return false;
    const QImage* image = Bitmap(from->selected);
    if (!image)
        return false;
    // What lies outside the source bitmap is not copied.
    const QRect area = QRect(sourceX, sourceY, width, height).intersected(image->rect());
    if (area.isEmpty())
        return true;
    const QImage copy = image->copy(area);
    const QPoint at(x + area.x() - sourceX, y + area.y() - sourceY);
    return WithPainter(to->painter, to->painter ? nullptr : Image(to->selected), [&](QPainter& painter) {
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(at, copy);
    });
}

bool DeviceContexts::DeleteDC(HDC dc)
{
    // A paint device context belongs to its paint and ends with it.
    Context* context = Find(dc);
    if (!context || context->painter)
        return false;
    // The bitmap that was selected stays in bitmaps_ and keeps its handle.
    contexts_.erase(dc);
    return true;
}

bool DeviceContexts::TextOut(HDC dc, int x, int y, const std::string& text, const RECT* clip)
{
    Context* context = Find(dc);
    if (!context)
        return false;
    const QString shown = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    return WithPainter(context->painter, context->painter ? nullptr : Image(context->selected), [&](QPainter& painter) {
        // The device context's defaults: the system font, black on an
        // opaque white background, the text's top left corner at (x, y).
        if (clip)
            painter.setClipRect(QRect(QPoint(clip->left, clip->top), QPoint(clip->right - 1, clip->bottom - 1)),
                                Qt::IntersectClip);
        const QFont font = SystemFont();
        const QFontMetrics metrics(font);
        painter.fillRect(QRect(x, y, metrics.horizontalAdvance(shown), metrics.height()), Qt::white);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(QPoint(x, y + metrics.ascent()), shown);
    });
}

} // namespace platform::qt
