#pragma once

#include <QString>
#include <QtGlobal>

// The offscreen platform cannot hand window-manager requests (a fixed size,
// raising a window) on to anyone and says so for every window. That is no
// fault of the program: keep those lines out of the test log.
inline void quietOffscreenPlatform()
{
    static const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext& context, const QString& text) {
            if (!text.startsWith(u"This plugin does not support"))
                previous(type, context, text);
        });
}
