// The editor window as it stands: every control, line and the picture where
// the design puts it, drawn one and a half times the design's size, captions
// that show in full at a desktop's text size, the tab order, the menus.

#include "windowtesting.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QFontInfo>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>
#include <QTest>

using namespace tln;
using namespace tln::testing;

namespace {

// Where an edge of the design, in twips, stands in the window: 15 twips
// make a design pixel, and the window is one and a half times the design,
// so 10 twips make a pixel of the window. An edge that falls on half a pixel
// is rounded up.
int px(int twips)
{
    return (twips + 5) / 10;
}

// A box of the design as the window shows it: its edges rounded, not its
// size, so that what meets in the design meets in the window.
QRect pixelBox(const QRect &twips)
{
    return QRect(QPoint(px(twips.left()), px(twips.top())),
        QPoint(px(twips.left() + twips.width()) - 1, px(twips.top() + twips.height()) - 1));
}

QWidget *client(frmEditor &window)
{
    return window.centralWidget();
}

QWidget *child(frmEditor &window, const QString &name)
{
    return client(window)->findChild<QWidget *>(name);
}

} // namespace

class TestWindowLayout : public QObject {
    Q_OBJECT

private slots:
    void clientArea();
    void startsEmpty();
    void placement_data();
    void placement();
    void placementByHand_data();
    void placementByHand();
    void fonts();
    void lines_data();
    void lines();
    void labels_data();
    void labels();
    void captionsFit();
    void boxesShowTheirDigits();
    void moneyBox();
    void picture();
    void icon();
    void menus();
    void tabOrder_data();
    void tabOrder();
};

void TestWindowLayout::clientArea()
{
    frmEditor window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QCOMPARE(window.windowTitle(), QStringLiteral("Tillvane ZST Editor"));
    // 592 x 288 pixels as designed, one and a half times.
    QCOMPARE(client(window)->size(), QSize(888, 432));
    // The menu bar stands above the client area, not over it, in the
    // system's font at its own height: the window is the two together.
    QMenuBar *bar = window.menuBar();
    QVERIFY(bar->isVisible());
    QCOMPARE(client(window)->geometry().top(), bar->geometry().bottom() + 1);
    QCOMPARE(bar->font(), QApplication::font(bar));
    QCOMPARE(bar->height(), bar->heightForWidth(bar->width()));
    QCOMPARE(window.size(), QSize(888, 432 + bar->height()));
    // Nothing follows a change of size, so the size cannot change.
    QCOMPARE(window.minimumSize(), window.maximumSize());
    // Every control lies inside the client area.
    for (QWidget *w : client(window)->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        QVERIFY2(client(window)->rect().contains(w->geometry()), qPrintable(w->objectName()));
}

void TestWindowLayout::startsEmpty()
{
    frmEditor window;
    for (const Field &f : FieldMap) {
        QLineEdit *b = window.box(f);
        QCOMPARE(b->objectName(), QString::fromLatin1(f.box));
        QVERIFY(b->text().isEmpty());
        QVERIFY(!b->isReadOnly());
    }
    QCOMPARE(window.moneyBox()->checkState(), Qt::Unchecked);
    QCOMPARE(window.maxOutMoney(), false);
    QVERIFY(window.dialog().FileName.isEmpty());
    QVERIFY(window.loadedFile().isEmpty());
    QCOMPARE(window.dialog().DialogTitle, QStringLiteral("Load ZST file..."));
    QCOMPARE(window.dialog().objectName(), QStringLiteral("OSdlg"));
    QCOMPARE(window.findChild<OSdlg *>(QStringLiteral("OSdlg")), &window.dialog());
}

void TestWindowLayout::placement_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QRect>("twips");

    struct Row {
        const char *name, *kind;
        int left, top, width, height;
    };
    // clang-format off
    const Row rows[] = {
        {"Label1", "QLabel", 240, 240, 975, 255},       {"Label2", "QLabel", 240, 600, 1215, 255},
        {"txtMStam", "QLineEdit", 1440, 240, 1335, 285}, {"txtCStam", "QLineEdit", 1440, 600, 1335, 285},
        {"Label3", "QLabel", 240, 960, 615, 255},       {"txtWood", "QLineEdit", 840, 960, 1215, 285},
        {"Label4", "QLabel", 240, 1320, 615, 255},      {"txtFood", "QLineEdit", 840, 1320, 1215, 285},
        {"Label5", "QLabel", 240, 2280, 855, 255},      {"txtMLove", "QLineEdit", 1080, 2160, 1215, 285},
        {"Label6", "QLabel", 240, 2640, 735, 255},      {"txtALove", "QLineEdit", 1080, 2520, 1215, 285},
        {"Label7", "QLabel", 240, 3000, 855, 255},      {"txtNLove", "QLineEdit", 1080, 2880, 1215, 285},
        {"Label8", "QLabel", 240, 3360, 855, 255},      {"txtELove", "QLineEdit", 1080, 3240, 1215, 285},
        {"Label9", "QLabel", 240, 3720, 855, 255},      {"txtEvaLove", "QLineEdit", 1080, 3600, 1215, 285},
        {"Label10", "QLabel", 240, 1680, 855, 255},     {"txtHappy", "QLineEdit", 1080, 1680, 1215, 285},
        {"Label11", "QLabel", 5040, 360, 1095, 255},    {"txtCorn", "QLineEdit", 6240, 240, 1215, 285},
        {"Label12", "QLabel", 5040, 720, 1455, 255},    {"txtTomat", "QLineEdit", 6600, 600, 1215, 285},
        {"Label13", "QLabel", 5040, 1080, 1215, 255},   {"txtTurnips", "QLineEdit", 6360, 960, 1215, 285},
        {"Label14", "QLabel", 5040, 1440, 1335, 255},   {"txtPotato", "QLineEdit", 6480, 1320, 1215, 285},
        {"chkMoney", "QCheckBox", 3360, 1440, 1455, 375},
        {"Label15", "QLabel", 5040, 2160, 2055, 255},
        {"Label16", "QLabel", 6120, 2640, 1575, 495},
        {"Label17", "QLabel", 5520, 3480, 2775, 495},
        {"Image1", "QLabel", 5280, 2520, 420, 510},
    };
    // clang-format on
    for (const Row &r : rows)
        QTest::newRow(r.name) << r.name << r.kind << QRect(r.left, r.top, r.width, r.height);
}

void TestWindowLayout::placement()
{
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(QRect, twips);

    frmEditor window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QWidget *w = child(window, name);
    QVERIFY(w);
    QVERIFY(w->inherits(qPrintable(kind)));
    QVERIFY(w->isVisible());
    QCOMPARE(w->geometry(), pixelBox(twips));
}

void TestWindowLayout::placementByHand_data()
{
    // A few boxes worked out by hand, edge by edge: Label1 at 16, 16 and
    // 65 x 17 design pixels reaches from 24, 24 to 121.5, 49.5, rounded up
    // to 122, 50; the picture at 352, 168 and 28 x 34 design pixels is
    // 42 x 51 from 528, 252.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("pixels");
    // clang-format off
    QTest::newRow("Label1") << "Label1" << QRect(24, 24, 98, 26);
    QTest::newRow("txtMStam") << "txtMStam" << QRect(144, 24, 134, 29);
    QTest::newRow("Label2") << "Label2" << QRect(24, 60, 122, 26);
    QTest::newRow("chkMoney") << "chkMoney" << QRect(336, 144, 146, 38);
    QTest::newRow("Label17") << "Label17" << QRect(552, 348, 278, 50);
    QTest::newRow("Image1") << "Image1" << QRect(528, 252, 42, 51);
    // clang-format on
}

void TestWindowLayout::placementByHand()
{
    QFETCH(QString, name);
    QFETCH(QRect, pixels);

    frmEditor window;
    QWidget *w = child(window, name);
    QVERIFY(w);
    QCOMPARE(w->geometry(), pixels);
}

void TestWindowLayout::fonts()
{
    // The controls' text is a desktop's dialog text size at 96 dots per
    // inch, 12 or 13 pixels.
    frmEditor window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    for (QWidget *w : client(window)->findChildren<QWidget *>()) {
        if (qobject_cast<QFrame *>(w) && !qobject_cast<QLabel *>(w))
            continue; // a line
        const int size = QFontInfo(w->font()).pixelSize();
        QVERIFY2(size >= 12 && size <= 13,
            qPrintable(QStringLiteral("%1: %2 pixels").arg(w->objectName()).arg(size)));
    }
}

void TestWindowLayout::lines_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QLine>("twips");

    // clang-format off
    QTest::newRow("Line1") << "Line1" << QLine(120, 120, 4920, 120);
    QTest::newRow("Line2") << "Line2" << QLine(4920, 2040, 120, 2040);
    QTest::newRow("Line3") << "Line3" << QLine(120, 4200, 4920, 4200);
    QTest::newRow("Line4") << "Line4" << QLine(4920, 120, 4920, 4200);
    QTest::newRow("Line5") << "Line5" << QLine(120, 120, 120, 4200);
    QTest::newRow("Line6") << "Line6" << QLine(4920, 120, 8760, 120);
    QTest::newRow("Line7") << "Line7" << QLine(8760, 120, 8760, 4200);
    QTest::newRow("Line8") << "Line8" << QLine(4920, 4200, 8760, 4200);
    QTest::newRow("Line9") << "Line9" << QLine(4920, 2040, 8760, 2040);
    QTest::newRow("Line10") << "Line10" << QLine(4920, 2400, 7080, 2400);
    QTest::newRow("Line11") << "Line11" << QLine(7080, 2040, 7080, 2400);
    // clang-format on
}

void TestWindowLayout::lines()
{
    QFETCH(QString, name);
    QFETCH(QLine, twips);

    frmEditor window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QWidget *line = child(window, name);
    QVERIFY(line);

    // One pixel thick, from end point to end point.
    const QPoint a(px(twips.x1()), px(twips.y1()));
    const QPoint b(px(twips.x2()), px(twips.y2()));
    const QRect expected(QPoint(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
        QPoint(std::max(a.x(), b.x()), std::max(a.y(), b.y())));
    QCOMPARE(line->geometry(), expected);

    // Drawn in the text colour along its whole length, over anything below
    // it, and thin: the pixels beside its middle are not drawn.
    const QImage shot = client(window)->grab().toImage();
    const QColor ink = window.palette().color(QPalette::WindowText);
    const bool across = expected.height() == 1;
    const int length = across ? expected.width() : expected.height();
    for (int i = 0; i < length; ++i) {
        const QPoint p = expected.topLeft() + (across ? QPoint(i, 0) : QPoint(0, i));
        QVERIFY2(shot.pixelColor(p) == ink,
            qPrintable(QStringLiteral("at %1,%2").arg(p.x()).arg(p.y())));
    }
    const QPoint mid = expected.center();
    const QPoint side = across ? QPoint(0, 1) : QPoint(1, 0);
    QVERIFY(shot.pixelColor(mid - side) != ink);
    QVERIFY(shot.pixelColor(mid + side) != ink);
}

void TestWindowLayout::labels_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("buddy");

    // clang-format off
    QTest::newRow("Label1") << "Label1" << "Max Stamina:" << "txtMStam";
    QTest::newRow("Label2") << "Label2" << "Current Stamina:" << "txtCStam";
    QTest::newRow("Label3") << "Label3" << "Wood:" << "txtWood";
    QTest::newRow("Label4") << "Label4" << "Food:" << "txtFood";
    QTest::newRow("Label5") << "Label5" << "Maria Love:" << "txtMLove";
    QTest::newRow("Label6") << "Label6" << "Ann Love:" << "txtALove";
    QTest::newRow("Label7") << "Label7" << "Nina Love:" << "txtNLove";
    QTest::newRow("Label8") << "Label8" << "Ellen Love:" << "txtELove";
    QTest::newRow("Label9") << "Label9" << "Eva Love:" << "txtEvaLove";
    QTest::newRow("Label10") << "Label10" << "Happiness:" << "txtHappy";
    QTest::newRow("Label11") << "Label11" << "Corn Shipped:" << "txtCorn";
    QTest::newRow("Label12") << "Label12" << "Tomatoes Shipped:" << "txtTomat";
    QTest::newRow("Label13") << "Label13" << "Turnips Shipped:" << "txtTurnips";
    QTest::newRow("Label14") << "Label14" << "Potatoes Shipped:" << "txtPotato";
    QTest::newRow("Label15") << "Label15" << "About Tillvane Editor:" << "";
    // clang-format on
}

void TestWindowLayout::labels()
{
    QFETCH(QString, label);
    QFETCH(QString, caption);
    QFETCH(QString, buddy);

    frmEditor window;
    auto *l = client(window)->findChild<QLabel *>(label);
    QVERIFY(l);
    QCOMPARE(l->text(), caption);
    QVERIFY(l->alignment() & Qt::AlignLeft);
    QVERIFY(l->autoFillBackground()); // opaque in the window's colour
    QCOMPARE(l->focusPolicy(), Qt::NoFocus);
    if (buddy.isEmpty()) {
        QVERIFY(!l->buddy());
        return;
    }
    // The caption names its box, to the eye and to a screen reader.
    auto *b = client(window)->findChild<QLineEdit *>(buddy);
    QVERIFY(b);
    QCOMPARE(l->buddy(), b);
    QCOMPARE(b->accessibleName(), caption);
    QCOMPARE(QAccessible::queryAccessibleInterface(b)->text(QAccessible::Name), caption);
}

void TestWindowLayout::captionsFit()
{
    frmEditor window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    for (QLabel *l : client(window)->findChildren<QLabel *>()) {
        if (l->text().isEmpty())
            continue; // the picture
        const QFontMetrics fm(l->font());
        const QRect room = l->contentsRect();
        const QString what = l->objectName() + u' ' + l->text();
        const bool credit = l->objectName() == u"Label16" || l->objectName() == u"Label17";
        if (!credit) {
            // One line, uncut.
            QVERIFY2(fm.horizontalAdvance(l->text()) <= room.width(), qPrintable(what));
            QVERIFY2(fm.height() <= room.height(), qPrintable(what));
            continue;
        }
        // The credit lines wrap onto at most two lines of their label, and
        // no single word is wider than the label.
        const QRect wrapped = fm.boundingRect(
            QRect(0, 0, room.width(), 1000), Qt::TextWordWrap | Qt::AlignLeft, l->text());
        const QRect twoLines = fm.boundingRect(QRect(0, 0, room.width(), 1000),
            Qt::TextWordWrap | Qt::AlignLeft, QStringLiteral("M\nM"));
        QVERIFY2(wrapped.height() <= twoLines.height(), qPrintable(what));
        QVERIFY2(wrapped.height() <= room.height(), qPrintable(what));
        for (const QString &word : l->text().split(u' '))
            QVERIFY2(fm.horizontalAdvance(word) <= room.width(), qPrintable(what));
        QVERIFY2(l->heightForWidth(room.width()) <= room.height(), qPrintable(what));
    }
}

void TestWindowLayout::boxesShowTheirDigits()
{
    frmEditor window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    for (const Field &f : FieldMap) {
        QLineEdit *b = window.box(f);
        QStyleOptionFrame option;
        option.initFrom(b);
        option.rect = b->rect();
        option.lineWidth = b->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, b);
        const QRect inside = b->style()->subElementRect(QStyle::SE_LineEditContents, &option, b);
        const QFontMetrics fm(b->font());
        // A value at the limit, and the widest value a typo can make.
        const QString widest = QString::number(f.limit) + u'8';
        QVERIFY2(fm.horizontalAdvance(widest) < inside.width(), f.box);
        QVERIFY2(fm.height() <= inside.height(), f.box);
    }
}

void TestWindowLayout::moneyBox()
{
    frmEditor window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCheckBox *money = window.moneyBox();
    QCOMPARE(money->objectName(), QStringLiteral("chkMoney"));
    QCOMPARE(money->text(), QStringLiteral("Max Out Money"));
    QVERIFY(!money->isTristate());

    // The box stands left of its caption, and both fit the control.
    QStyleOptionButton option;
    option.initFrom(money);
    option.text = money->text();
    const QRect indicator
        = money->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, money);
    const QRect contents
        = money->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, money);
    QVERIFY(indicator.right() < contents.left());
    QVERIFY(money->sizeHint().width() <= money->width());
    QVERIFY(money->sizeHint().height() <= money->height());

    // The user toggles it between the two values the core reads.
    QTest::mouseClick(money, Qt::LeftButton, {}, contents.center());
    QCOMPARE(window.maxOutMoney(), true);
    QTest::mouseClick(money, Qt::LeftButton, {}, contents.center());
    QCOMPARE(window.maxOutMoney(), false);
    // It never turns grey.
    QVERIFY(!money->isTristate());
}

void TestWindowLayout::picture()
{
    frmEditor window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *image = client(window)->findChild<QLabel *>(QStringLiteral("Image1"));
    QVERIFY(image);
    const QPixmap pixmap = image->pixmap();
    // Drawn at the window's size, not stretched.
    QCOMPARE(pixmap.size(), QSize(42, 51));
    QCOMPARE(pixmap.size(), image->size());
    QVERIFY(!image->hasScaledContents());
    QVERIFY(pixmap.hasAlphaChannel());

    // Transparent where the figure is not: the window shows through.
    const QImage picture = pixmap.toImage();
    const QImage shot = client(window)->grab().toImage();
    const QColor background = window.palette().color(QPalette::Window);
    bool seenThrough = false;
    bool seenFigure = false;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QColor onScreen = shot.pixelColor(image->geometry().topLeft() + QPoint(x, y));
            if (picture.pixelColor(x, y).alpha() == 0) {
                QCOMPARE(onScreen, background);
                seenThrough = true;
            } else if (picture.pixelColor(x, y).alpha() == 255) {
                QCOMPARE(onScreen.rgb(), picture.pixelColor(x, y).rgb());
                seenFigure = true;
            }
        }
    }
    QVERIFY(seenThrough);
    QVERIFY(seenFigure);
}

void TestWindowLayout::icon()
{
    frmEditor window;
    const QList<QSize> sizes = window.windowIcon().availableSizes();
    for (int side : {16, 32, 48})
        QVERIFY(sizes.contains(QSize(side, side)));
}

void TestWindowLayout::menus()
{
    frmEditor window;
    const QList<QAction *> bar = window.menuBar()->actions();
    QCOMPARE(bar.size(), 2);

    QAction *file = bar[0];
    QCOMPARE(file->objectName(), QStringLiteral("File"));
    QCOMPARE(file->text(), QStringLiteral("&File"));
    QVERIFY(file->menu());
    QVERIFY(file->shortcut().isEmpty());

    // About stands on the bar and has no items: choosing it runs it.
    QAction *about = bar[1];
    QCOMPARE(about->objectName(), QStringLiteral("About"));
    QCOMPARE(about->text(), QStringLiteral("&About"));
    QVERIFY(!about->menu());
    QVERIFY(about->shortcut().isEmpty());

    struct Item {
        const char *name, *text, *key;
    };
    const Item items[] = {
        {"Load", "&Load     ", "Ctrl+L"},
        {"Save", "&Save", "Ctrl+S"},
        {"Menuseperator", "", ""},
        {"Exit", "&Exit", "Ctrl+E"},
    };
    const QList<QAction *> inFile = file->menu()->actions();
    QCOMPARE(inFile.size(), int(std::size(items)));
    for (qsizetype i = 0; i < inFile.size(); ++i) {
        const Item &expected = items[i];
        QCOMPARE(inFile[i]->objectName(), QString::fromLatin1(expected.name));
        QCOMPARE(inFile[i]->isSeparator(), *expected.text == '\0');
        QCOMPARE(inFile[i]->text(), QString::fromLatin1(expected.text));
        QCOMPARE(inFile[i]->shortcut().toString(QKeySequence::PortableText),
            QString::fromLatin1(expected.key));
    }
}

void TestWindowLayout::tabOrder_data()
{
    QTest::addColumn<bool>("forward");
    QTest::addColumn<QStringList>("order");

    const QStringList ahead{"txtMStam", "txtCStam", "txtWood", "txtFood", "txtMLove", "txtALove",
        "txtNLove", "txtELove", "txtEvaLove", "txtHappy", "txtCorn", "txtTomat", "txtTurnips",
        "txtPotato", "chkMoney", "txtMStam"};
    // Shift+Tab from the first box wraps round to the check box.
    const QStringList back(ahead.crbegin(), ahead.crend());
    // clang-format off
    QTest::newRow("Tab") << true << ahead;
    QTest::newRow("Shift+Tab") << false << back;
    // clang-format on
}

void TestWindowLayout::tabOrder()
{
    QFETCH(bool, forward);
    QFETCH(QStringList, order);

    frmEditor window;
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // The focus starts in the first box.
    QCOMPARE(QApplication::focusWidget()->objectName(), order.constFirst());
    for (qsizetype i = 1; i < order.size(); ++i) {
        QTest::keyClick(
            QApplication::focusWidget(), Qt::Key_Tab, forward ? Qt::NoModifier : Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget()->objectName(), order[i]);
    }
}

QTEST_MAIN(TestWindowLayout)
#include "tst_window_layout.moc"
