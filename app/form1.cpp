// SPDX-License-Identifier: MIT
#include "app/form1.h"

#include "app/text_box.h"

#include "codepage/code_page.h"
#include "crypt/string_transform.h"
#include "formats/text_formats.h"
#include "tavocrypt/untTavoDecrypt.h"

#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>

#include <algorithm>

// The icon lives in this static library's resources, which need asking for.
static void InitialiseResources() {
    Q_INIT_RESOURCE(tavocrypt);
}

namespace tavo {

namespace {

// Sizes in pixels at 96 dots per inch; Qt scales them on other screens.
constexpr int kClientWidth = 688;
constexpr int kClientHeight = 268; // with an ordinary frame the window is about 696 x 302
constexpr QPoint kDesignedPosition(192, 107);
// An ordinary frame, for placing the window before the window manager has framed it.
constexpr QSize kFrameExtra(696 - kClientWidth, 302 - kClientHeight);
// The buttons' right and bottom edges, with a little room: the smallest client size
// that shows all three.
constexpr QSize kMinimumClient(659 + 5, 265 + 3);
constexpr int kMemo1Height = 121;
constexpr int kMemo2Height = 104;

TTextBox* MakeMemo(QWidget* parent, const char* name) {
    auto* memo = new TTextBox(parent);
    memo->setObjectName(name);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    memo->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere); // Base64 is one long word
    memo->setTabChangesFocus(true);
    return memo;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption, int left) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(name);
    button->setGeometry(left, 240, 75, 25);
    button->setAutoDefault(false);
    return button;
}

} // namespace

QPoint PlaceOnScreen(const QRect& window, const QRect& available) {
    QPoint place = window.topLeft();
    // Left and up as far as needed to fit, but never past the screen's top-left:
    // only a screen smaller than the window cuts it.
    place.setX(
        std::max(available.left(), std::min(place.x(), available.right() + 1 - window.width())));
    place.setY(
        std::max(available.top(), std::min(place.y(), available.bottom() + 1 - window.height())));
    return place;
}

TForm1::TForm1(TStartupState startup, QWidget* parent)
    : QWidget(parent), startup_(std::move(startup)) {
    LookAsDesigned();
    MakeControls();
    DescribeForScreenReaders();
    ConnectControls();
    PlaceOnTheScreen();
    ShowStartupState();
}

void TForm1::LookAsDesigned() {
    setObjectName("Form1");
    setWindowTitle("Form1");
    InitialiseResources();
    setWindowIcon(QIcon(QStringLiteral(":/tavocrypt.svg")));
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPointSize(8);
    setFont(font);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, colours.color(QPalette::Button));
    setPalette(colours);
    setAutoFillBackground(true);
}

void TForm1::MakeControls() {
    Memo1 = MakeMemo(this, "Memo1");
    Memo2 = MakeMemo(this, "Memo2");
    Button1 = MakeButton(this, "Button1", QStringLiteral("加密"), 488);
    Button2 = MakeButton(this, "Button2", QStringLiteral("退出"), 584);
    Button3 = MakeButton(this, "Button3", QStringLiteral("解密"), 400);
    StatusLabel = new QLabel(this);
    StatusLabel->setObjectName("StatusLabel");
    StatusLabel->setGeometry(8, 228, 384, 38);
    StatusLabel->setWordWrap(true);
    // Selectable, so that a fix (chmod 600 '…') can be copied; a text too long for the
    // strip shows its start and a link to the whole.
    // Mouse only: the tab order stays encrypt, exit, decrypt.
    StatusLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
}

void TForm1::DescribeForScreenReaders() {
    // Names in the window's two languages; the title stays "Form1".
    const auto describe = [](QWidget* widget, const QString& name, const QString& description) {
        widget->setAccessibleName(name);
        widget->setAccessibleDescription(description);
    };
    describe(this, QStringLiteral("tavocrypt"),
             QStringLiteral("加密和解密文本 / Encrypt and decrypt texts"));
    describe(Memo1, QStringLiteral("输入"), QStringLiteral("Text to encrypt or decrypt"));
    describe(Memo2, QStringLiteral("输出"), QStringLiteral("Result"));
    describe(StatusLabel, QStringLiteral("状态"), QStringLiteral("Status"));
    describe(Button1, QStringLiteral("加密"),
             QStringLiteral("Encrypt the upper box into the lower box"));
    describe(Button3, QStringLiteral("解密"),
             QStringLiteral("Decrypt the upper box into the lower box"));
    describe(Button2, QStringLiteral("退出"), QStringLiteral("Close the window"));
}

void TForm1::ConnectControls() {
    connect(StatusLabel, &QLabel::linkActivated, this, &TForm1::ShowStatusDetails);
    // Enter on a focused button presses it, as Space does; no button is a default one.
    for (QPushButton* button : {Button1, Button2, Button3})
        button->installEventFilter(this);

    setTabOrder(Memo1, Memo2);
    setTabOrder(Memo2, Button1);
    setTabOrder(Button1, Button2);
    setTabOrder(Button2, Button3);

    connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TForm1::Button3Click);
}

void TForm1::PlaceOnTheScreen() {
    resize(kClientWidth, kClientHeight);
    setMinimumSize(kMinimumClient);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(PlaceOnScreen(QRect(kDesignedPosition, size() + kFrameExtra),
                           screen->availableGeometry()));
    else
        move(kDesignedPosition);
}

void TForm1::ShowStartupState() {
    if (!startup_.codePage)
        ShowStatus(QStringLiteral("代码页错误：") +
                   QString::fromStdString(startup_.codePageProblem));
    else if (!startup_.formatProblem.empty())
        ShowStatus(QStringLiteral("设置错误：") + QString::fromStdString(startup_.formatProblem));
    else if (!startup_.keyProblem.empty())
        ShowStatus(QStringLiteral("密钥错误：") + QString::fromStdString(startup_.keyProblem));
    else
        ShowStatus(QString::fromStdString(startup_.notice));
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        auto* button = qobject_cast<QPushButton*>(watched);
        if (button && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
            button->click();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TForm1::resizeEvent(QResizeEvent* event) {
    // Both boxes are docked to the top: they follow the width and keep their heights.
    const int width = event->size().width();
    Memo1->setGeometry(0, 0, width, kMemo1Height);
    Memo2->setGeometry(0, kMemo1Height, width, kMemo2Height);
    QWidget::resizeEvent(event);
}

void TForm1::ShowStatus(const QString& text) {
    statusText_ = text;
    StatusLabel->setToolTip(text);
    const QFontMetrics metrics(StatusLabel->font());
    const QRect room = StatusLabel->contentsRect();
    const QRect needed =
        metrics.boundingRect(QRect(0, 0, room.width(), 1 << 20), Qt::TextWordWrap, text);
    if (needed.height() <= room.height()) {
        StatusLabel->setTextFormat(Qt::PlainText);
        StatusLabel->setText(text);
        return;
    }
    // About two lines of the start, then the link to the whole text.
    const QString more = QStringLiteral("详情 (details)…");
    const QString start = metrics.elidedText(text, Qt::ElideRight,
                                             2 * room.width() - metrics.horizontalAdvance(more) -
                                                 4 * metrics.averageCharWidth());
    StatusLabel->setTextFormat(Qt::RichText);
    StatusLabel->setText(start.toHtmlEscaped() + QStringLiteral(" <a href=\"details\">") + more +
                         QStringLiteral("</a>"));
}

void TForm1::ShowStatusDetails() {
    auto* details = new QMessageBox(QMessageBox::Information, QStringLiteral("状态 / Status"),
                                    statusText_, QMessageBox::Close, this);
    details->setObjectName("StatusDetails");
    details->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    details->setAttribute(Qt::WA_DeleteOnClose);
    details->open();
}

void TForm1::RunHandOver(TDirection direction, const QString& failureCaption) {
    // A failure never leaves the input looking like a result: the output box is
    // emptied and the status text says what went wrong.
    const auto fail = [&](const QString& reason) {
        Memo2->clear();
        ShowStatus(failureCaption + reason);
    };
    if (!startup_.codePage) {
        fail(QString::fromStdString(startup_.codePageProblem));
        return;
    }
    const std::string& codePage = *startup_.codePage;
    std::string input;
    try {
        input = Utf8ToCodePage(Memo1->Text().toStdString(), codePage);
    } catch (const EUnrepresentableCharacter& failure) {
        fail(QStringLiteral("字符 %1 无法用代码页 %2 表示")
                 .arg(QString::fromStdString(CodePointName(failure.CodePoint())),
                      QString::fromStdString(codePage)));
        return;
    } catch (const ECodePageException& failure) {
        fail(QString::fromStdString(failure.what()));
        return;
    }

    const char* text = input.c_str();
    const bool decrypting = direction == TDirection::Decrypt;
    if (!(decrypting ? DecryptText(&text) : EncryptText(&text))) {
        fail(QString::fromUtf8(LastErrorText()));
        return;
    }
    const TDecodedText output = CodePageToUtf8(text, codePage);
    Memo2->SetText(QString::fromStdString(output.utf8));
    if (output.replaced)
        ShowStatus(QStringLiteral("结果含有代码页 %1 中无效的字节，已显示为 U+FFFD"
                                  "（通常是密钥或代码页不对）")
                       .arg(QString::fromStdString(codePage)));
    else if (decrypting && startup_.format == TFormatRule::Sealed && !IsBlankText(input) &&
             FormatOfCipherText(input) == TTextFormat::Legacy)
        ShowStatus(QStringLiteral("此密文是旧格式（legacy）；再次加密即改为封存格式（sealed）"));
    else
        ShowStatus(QString());
}

void TForm1::Button1Click() {
    RunHandOver(TDirection::Encrypt, QStringLiteral("加密失败："));
}

void TForm1::Button3Click() {
    RunHandOver(TDirection::Decrypt, QStringLiteral("解密失败："));
}

void TForm1::Button2Click() {
    close();
}

} // namespace tavo
