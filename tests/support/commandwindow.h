#pragma once
// What the tests of the window's commands share: a shown, active window
// whose messages are recorded and whose file-open dialog answers as the test
// says, with a save state (loadedState) in a temporary folder beside it.
//
// A test class derives from QObject and CommandWindow and calls setUp() in
// its init() and tearDown() in its cleanup().

#include "faultseam.h"
#include "windowtesting.h"

#include <QAction>
#include <QGuiApplication>
#include <QTest>

#include <memory>
#include <optional>

namespace tln::testing {

class CommandWindow {
protected:
    void setUp()
    {
        failFileOperation(0);
        m_dir = std::make_unique<TempFolder>();
        QVERIFY(m_dir->isValid());
        m_messages = MessageRecorder();
        m_choices = 0;
        m_window = std::make_unique<frmEditor>();
        m_window->setMessageSink(&m_messages);
        m_window->show();
        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        m_fixtureBytes = loadedState(1);
        m_fixture = m_dir->makeFile(QStringLiteral("slot1"), m_fixtureBytes);
    }

    void tearDown()
    {
        failFileOperation(0);
        m_window.reset();
        m_dir.reset();
        // A command must leave the pointer as it found it.
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    }

    // The user's answer to the next file-open dialog.
    void chooseNext(std::optional<QString> path)
    {
        m_window->dialog().setChooser([this, path](const OSdlg &dialog) {
            ++m_choices;
            if (dialog.DialogTitle != QStringLiteral("Load ZST file..."))
                qFatal("wrong dialog title");
            return path;
        });
    }

    void trigger(const char *action)
    {
        auto *a = m_window->findChild<QAction *>(QString::fromLatin1(action));
        QVERIFY(a);
        a->trigger();
    }

    // The fourteen boxes' texts in field order.
    QStringList texts() const { return boxTexts(*m_window); }

    void loadFixture()
    {
        chooseNext(m_fixture);
        trigger("Load");
        QCOMPARE(m_window->loadedFile(), m_fixture);
        QVERIFY(m_messages.shown.isEmpty());
    }

    // Types text into a box as the user would, over what it held.
    void typeInto(const char *name, const QString &text)
    {
        QLineEdit *b = box(*m_window, name);
        b->setFocus();
        b->selectAll();
        QTest::keyClicks(b, text);
        QCOMPARE(b->text(), text);
    }

    std::unique_ptr<TempFolder> m_dir;
    std::unique_ptr<frmEditor> m_window;
    MessageRecorder m_messages;
    int m_choices = 0; // file-open dialogs shown
    QString m_fixture;
    QByteArray m_fixtureBytes;
};

} // namespace tln::testing
