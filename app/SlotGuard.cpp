/*
 * Keeps exceptions from leaving Qt's event loop. runGuarded runs a body and turns any exception
 * into an error log line and a modal error box. showErrorLater posts the same box to a later pass
 * of the event loop. Both use showErrorBox, which catches its own failures so that their noexcept
 * promises hold.
 */
#include "app/SlotGuard.h"

#include "engine/src/core/Log.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QPointer>
#include <QWidget>

#include <exception>

namespace oru {
namespace {

void showErrorBox(QWidget* boxParent, const QString& text) noexcept {
    try {
        QMessageBox::critical(boxParent, QCoreApplication::translate("oru", "Error"), text, QMessageBox::Ok);
    } catch (...) {
        ILX_ERROR("The error box could not be shown: {}", text.toStdString());
    }
}

} // namespace

bool runGuarded(QWidget* boxParent, const char* commandName, const std::function<void()>& body) noexcept {
    QString text;
    try {
        body();
        return true;
    } catch (const std::exception& error) {
        ILX_ERROR("{} failed: {}", commandName, error.what());
        text = QString::fromUtf8(error.what());
    } catch (...) {
        ILX_ERROR("{} failed: unknown error", commandName);
        text = QCoreApplication::translate("oru", "%1 failed").arg(QString::fromUtf8(commandName));
    }
    // The box opens after the catch handlers have finished. A non-standard exception shows
    // "<command> failed" as its text.
    showErrorBox(boxParent, text);
    return false;
}

void showErrorLater(QWidget* boxParent, const QString& text) noexcept {
    try {
        // The box goes with its parent: a window closed meanwhile gets none.
        QObject* context = boxParent != nullptr ? static_cast<QObject*>(boxParent) : QCoreApplication::instance();
        if (context == nullptr) {
            ILX_ERROR("No event loop for the error box: {}", text.toStdString());
            return;
        }
        QPointer<QWidget> parent(boxParent);
        // Queued with the widget, or else the application, as its context, so the call is dropped
        // if that object is destroyed first.
        QMetaObject::invokeMethod(
            context, [parent, text] { showErrorBox(parent.data(), text); }, Qt::QueuedConnection);
    } catch (...) {
        ILX_ERROR("The error box could not be queued: {}", text.toStdString());
    }
}

} // namespace oru
