#include "platform/NativeWindowBackground.h"

#include <cstdlib>

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QPalette>
#include <QWidget>

void NativeWindowBackground::fillWithWindowColor(QWidget* window)
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!window || !x11 || !x11->connection())
        return;
    xcb_connection_t* connection = x11->connection();
    const auto id = xcb_window_t(window->winId());
    // The windows Qt makes use true-colour visuals: red, green and blue in
    // that order, and, on a 32-bit visual, an alpha that must be opaque here.
    xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, id), nullptr);
    if (!geometry)
        return;
    const bool alpha = geometry->depth == 32;
    std::free(geometry);
    uint32_t pixel = window->palette().color(QPalette::Window).rgb() & 0x00ffffffu;
    if (alpha)
        pixel |= 0xff000000u;
    xcb_change_window_attributes(connection, id, XCB_CW_BACK_PIXEL, &pixel);
    xcb_flush(connection);
}
