#pragma once

// Driving the real widgets under Xvfb: waits that keep the event loop running, clicks on
// menus and tool bar buttons, and answers to the modal dialogs a click opens.

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QWidget>

#include <deque>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include <ostream>

// QString in test failures as text.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace oru::test {

// Runs the event loop until `done` holds or `timeoutMs` passes; returns `done()`.
inline bool waitUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs) return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QTest::qWait(5);
    }
    return true;
}

// Answers the modal dialogs that open next, one handler each, in order. A handler gets the
// dialog and must close it (accept, reject, a click). Whatever is still open when the answerer
// goes (a handler missing, or one that did not close its dialog) is rejected, so a test can
// never hang in a modal loop.
class ModalAnswerer {
public:
    using Handler = std::function<void(QWidget* modal)>;

    ModalAnswerer() {
        poll_.setInterval(20);
        QObject::connect(&poll_, &QTimer::timeout, [this] { check(); });
        poll_.start();
    }
    ~ModalAnswerer() { poll_.stop(); }
    ModalAnswerer(const ModalAnswerer&) = delete;
    ModalAnswerer& operator=(const ModalAnswerer&) = delete;

    void then(Handler handler) { handlers_.push_back(std::move(handler)); }
    int answered() const { return answered_; }
    bool allAnswered() const { return handlers_.empty(); }
    // Texts of the message boxes answered ("title: text").
    const QStringList& boxes() const { return boxes_; }

private:
    void check() {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || modal == last_ || !modal->isVisible()) return;
        last_ = modal;
        if (auto* box = qobject_cast<QMessageBox*>(modal)) boxes_ << box->windowTitle() + ": " + box->text();
        if (handlers_.empty()) {
            ++unexpected_;
            if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
            return;
        }
        Handler handler = std::move(handlers_.front());
        handlers_.pop_front();
        ++answered_;
        handler(modal);
    }

    QTimer poll_;
    std::deque<Handler> handlers_;
    QWidget* last_ = nullptr;
    int answered_ = 0;
    int unexpected_ = 0;
    QStringList boxes_;
};

// Fails the test and closes any modal dialog left open longer than `limitMs`, so a dialog
// nobody answers cannot hang the test program.
class ModalWatchdog {
public:
    explicit ModalWatchdog(int limitMs = 8000) : limitMs_(limitMs) {
        poll_.setInterval(100);
        QObject::connect(&poll_, &QTimer::timeout, [this] { check(); });
        poll_.start();
    }
    ModalWatchdog(const ModalWatchdog&) = delete;
    ModalWatchdog& operator=(const ModalWatchdog&) = delete;

private:
    void check() {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal != seen_) {
            seen_ = modal;
            since_.start();
            return;
        }
        if (modal == nullptr || since_.elapsed() < limitMs_) return;
        ADD_FAILURE() << "a modal dialog nobody answered: " << modal->windowTitle().toStdString();
        if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
    }

    QTimer poll_;
    QWidget* seen_ = nullptr;
    QElapsedTimer since_;
    int limitMs_;
};

// Handlers for the common answers.
inline ModalAnswerer::Handler pressOk() {
    return [](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (box != nullptr && box->button(QMessageBox::Ok) != nullptr) {
            QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
        } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
            dialog->accept();
        }
    };
}

inline ModalAnswerer::Handler reject() {
    return [](QWidget* modal) {
        if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
    };
}

// A click on the tool bar button of `action`.
inline void clickToolBar(QMainWindow& window, QAction* action) {
    QToolBar* toolBar = window.findChild<QToolBar*>("mainToolBar");
    QWidget* button = toolBar->widgetForAction(action);
    QTest::mouseClick(button, Qt::LeftButton);
}

// Opens `menu` from the menu bar with a click, then clicks `action` in it.
inline void clickMenu(QMainWindow& window, QMenu* menu, QAction* action) {
    QMenuBar* bar = window.menuBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(menu->menuAction()).center());
    waitUntil([menu] { return menu->isVisible(); }, 2000);
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
}

} // namespace oru::test
