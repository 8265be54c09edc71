// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// Device contexts and bitmaps over QPainter and QImage. A paint device context is
// the painter of the paint being drawn; a memory device context holds the bitmap
// selected into it. Handles are small numbers, 0 meaning none.

#include "platform/Windows.h"

#include <QImage>

#include <map>
#include <string>
#include <vector>

class QPainter;

namespace platform::qt {

class DeviceContexts {
public:
    // Bitmaps, by handle.
    HBITMAP AddBitmap(QImage image); // 0 for a null image
    const QImage* Bitmap(HBITMAP bitmap) const;

    // A paint device context over `painter`, valid until EndPaint.
    HDC BeginPaint(QPainter& painter);
    void EndPaint(HDC dc);
    bool Painting() const { return painting_ > 0; }

    HDC CreateCompatibleDC(HDC dc);
    HBITMAP SelectObject(HDC dc, HBITMAP bitmap);
    int GetMapMode(HDC dc) const;
    int SetMapMode(HDC dc, int mode);
    bool GetObject(HBITMAP bitmap, BITMAP& info) const;
    bool BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX, int sourceY, std::uint32_t rop);
    bool DeleteDC(HDC dc);
    // With a clip rectangle, nothing outside it is drawn, the text's background included.
    bool TextOut(HDC dc, int x, int y, const std::string& text, const RECT* clip = nullptr);

private:
    struct Context {
        QPainter* painter = nullptr; // a paint device context draws here
        HBITMAP selected = 0;        // a memory device context draws into this bitmap
        int mapMode = MM_TEXT;
    };
    Context* Find(HDC dc);
    const Context* Find(HDC dc) const;
    QImage* Image(HBITMAP bitmap);

    std::map<HDC, Context> contexts_;
    std::vector<QImage> bitmaps_;
    HDC next_ = 1;
    int painting_ = 0;
};

} // namespace platform::qt
