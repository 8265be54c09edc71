#include "platform/qt/WindowWidgets.h"

#include <QApplication>

namespace platform::qt {

QWidget* ModalParent(const Window* owner)
{
    QWidget* widget = WidgetOf(owner);
    if (!widget)
        return nullptr;
    QWidget* modal = QApplication::activeModalWidget();
    return modal && modal != widget ? modal : widget;
}

} // namespace platform::qt
