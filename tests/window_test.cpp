// SPDX-License-Identifier: MIT
// The real window, offscreen, driven by clicks. Every test function runs in a
// process of its own (see CMakeLists.txt), because the library reads the key once
// per process; each starts from a fresh configuration folder.
#include "app/form1.h"
#include "app/qt_translations.h"
#include "app/text_box.h"
#include "config/key_store.h"
#include "crypt/string_transform.h"
#include "seal/sealed_format.h"
#include "window/startup.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTimer>
#include <QtTest>

#include <sys/stat.h>

using tavo::TForm1;

// Drives a real TForm1 through its widgets and reads back what it shows. Open() fixes the
// environment, runs PrepareStart() and shows the window; a test then puts text into Memo1, clicks
// a button and looks at Memo2 and Status(). The folder from Config() and the window in form_ are
// shared by the helpers, so settings and key files have to be written before Open(). cleanup()
// destroys the window after each test function, while the folder lives as long as the object.
class WindowTest : public QObject {
    Q_OBJECT

  private:
    // The tests that look for a leaked key search the status texts for parts of these 32 digits.
    // It differs from the key that Open() sets, so the two cannot be mistaken for each other.
    static constexpr const char* kWatchedKey = "5EC12E75A1D0B0E4C3F2A1908172635F";
    // Made on first use: a run that only lists the test functions ends in exit(),
    // which would leave the folder behind.
    std::unique_ptr<QTemporaryDir> config_;
    // Later calls return the same folder, which is how WriteSettings(), the tests that write a key
    // file and Open() all work on one place. The constructor of QTemporaryDir does not throw when
    // it cannot make the folder, hence the isValid() checks of the callers.
    QTemporaryDir& Config() {
        if (!config_)
            config_ = std::make_unique<QTemporaryDir>();
        return *config_;
    }
    std::unique_ptr<TForm1> form_;

    // Opens the window; with a key of 00..0F unless withKey is false.
    void Open(bool withKey = true) {
        QVERIFY(Config().isValid());
        // The environment must be complete before PrepareStart() below. Clearing the other
        // variables keeps settings of the person or system running the tests from changing the
        // key, code page or format.
        qputenv("XDG_CONFIG_HOME", Config().path().toUtf8());
        qunsetenv("TAVOCRYPT_KEY_FILE");
        qunsetenv("TAVOCRYPT_CODEPAGE");
        qunsetenv("TAVOCRYPT_FORMAT");
        // Without this variable the key has to come from a file in the configuration folder: one
        // the test wrote, or the one a first start makes.
        if (withKey)
            qputenv("TAVOCRYPT_TEXTKEY", "000102030405060708090A0B0C0D0E0F");
        else
            qunsetenv("TAVOCRYPT_TEXTKEY");
        form_ = std::make_unique<TForm1>(tavo::PrepareStart());
        form_->show();
        QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    }
    // tavocrypt.conf in the fresh configuration folder, before Open().
    void WriteSettings(const char* content) {
        QVERIFY(Config().isValid());
        // The folder is new, so the subfolder does not exist yet, and QFile does not create
        // missing folders. The file is closed when the QFile goes out of scope, so its content is
        // on disk before Open() reads it.
        QDir(Config().path()).mkpath("tavocrypt");
        QFile settings(Config().path() + "/tavocrypt/tavocrypt.conf");
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write(content);
    }
    // Looks up by object name and type together; a widget of the right name but another type
    // counts as missing. qFatal ends the process, so callers may use the result without a null
    // check. The search covers the window's descendants, not the window itself.
    template <class T> T* Find(const char* name) {
        auto* widget = form_->findChild<T*>(name);
        if (!widget)
            qFatal("no widget %s", name);
        return widget;
    }
    tavo::TTextBox* Memo(int number) {
        return Find<tavo::TTextBox>(number == 1 ? "Memo1" : "Memo2");
    }
    // The whole status text; the strip may show only its start (see the details test).
    QString Status() { return Find<QLabel>("StatusLabel")->toolTip(); }

    // The text the window shows in the test's language (LANGUAGE, from ctest).
    static QString InLanguage(const char* english, const char* chinese) {
        // An unset LANGUAGE reads as an empty string and selects the English text; "zh_CN" selects
        // the Chinese one. Tests that compare with Chinese literals directly, without this helper,
        // need the window to be in Chinese.
        return QString::fromUtf8(qgetenv("LANGUAGE").startsWith("zh") ? chinese : english);
    }
    // The mouse events are delivered before this returns, so the button's handler has finished and
    // the next line of a test can read the result.
    void Click(const char* button) { QTest::mouseClick(Find<QPushButton>(button), Qt::LeftButton); }
    void Encrypt() { Click("Button1"); }
    void Decrypt() { Click("Button3"); }

    // Every kind of failure, with a look at the status text after each click.
    void ClickThroughFailuresWatchingForTheKey() {
        // Searches for pieces of eight digits, starting at every fourth: 0, 4 and so on up to 24,
        // seven pieces for 32 digits. A run of 11 or more key digits always holds one of them
        // whole, wherever it starts. Both the tool tip and the visible label are searched, in
        // either letter case.
        const auto expectNoKey = [&] {
            const QString key = QString::fromLatin1(kWatchedKey);
            for (int at = 0; at + 8 <= key.size(); at += 4)
                for (const QString& shown : {Status(), Find<QLabel>("StatusLabel")->text()})
                    QVERIFY2(!shown.contains(key.mid(at, 8), Qt::CaseInsensitive),
                             qPrintable(shown));
        };
        // The message left by the start itself counts too, so it is looked at before the first
        // click replaces it.
        expectNoKey();
        // Each input goes through both directions, since a text may fail in only one of them:
        // U+1F600 has no place in CP936 and stops encryption, while "not base64" holds a space and
        // stops decryption.
        for (const QString& input :
             {QStringLiteral("text"), QStringLiteral("not base64"), QStringLiteral("Pz73LWYppYM="),
              QStringLiteral("\U0001F600"), QStringLiteral("gYO0aSNv4og=")}) {
            Memo(1)->setPlainText(input);
            Encrypt();
            expectNoKey();
            Decrypt();
            expectNoKey();
        }
    }

    void CheckFocusFrame(int scale) {
        Open();
        // The scale is checked here, not set: the process has to be started with that device pixel
        // ratio already in force, as it cannot be changed once the application runs.
        QCOMPARE(qRound(form_->devicePixelRatioF()), scale);
        auto* button = Find<QPushButton>("Button1");
        const QColor highlight = button->palette().color(QPalette::Highlight);
        // Counts only pixels that match the highlight colour exactly; blended edge pixels do not
        // count, which is one reason the limit below leaves some room.
        const auto highlighted = [&](const QImage& image) {
            int count = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    count += QColor(image.pixel(x, y)) == highlight;
            return count;
        };
        // Another button takes the focus first, so the first picture surely shows Button1 without
        // it. Subtracting that count removes highlight-coloured pixels that have nothing to do
        // with the focus.
        Find<QPushButton>("Button2")->setFocus();
        const int unfocused = highlighted(button->grab().toImage());
        button->setFocus();
        QTRY_VERIFY(button->hasFocus());
        const QImage focused = button->grab().toImage();
        // For a person to look at: only where asked, since a test leaves nothing behind.
        if (const QByteArray folder = qgetenv("TAVOCRYPT_TEST_PICTURES"); !folder.isEmpty())
            focused.save(QDir(QString::fromLocal8Bit(folder))
                             .filePath(QStringLiteral("focused-button-%1x.png").arg(scale)));
        // Two pixels all round at this scale, less the corners.
        const int frame = 2 * scale * 2 * (focused.width() + focused.height() - 8 * scale);
        // The picture is measured in device pixels. A button of 75 by 25 at scale 1 gives a frame
        // of 2 * 2 * (75 + 25 - 8) = 368 pixels, of which 276 must be seen. At scale 2 the picture
        // is 150 by 50, the frame 1472 and the limit 1104.
        QVERIFY2(highlighted(focused) - unfocused >= frame * 3 / 4,
                 qPrintable(QStringLiteral("%1 highlighted pixels, %2 unfocused; frame %3")
                                .arg(highlighted(focused))
                                .arg(unfocused)
                                .arg(frame)));
    }

  private slots:
    // Qt Test calls this after each test function, also after one that failed or never opened a
    // window; resetting an empty pointer does nothing.
    void cleanup() { form_.reset(); }

    void encryptsKnownAnswersThroughTheCodePage() {
        Open();
        // These answers hold only for the key 00..0F and CP936. The Chinese row is what tells the
        // code page apart: its two characters are four bytes in CP936 but six in UTF-8, so a wrong
        // conversion gives another cipher text, while "hello" has the same bytes in both.
        const std::pair<QString, QString> answers[] = {
            {QStringLiteral("hello"), QStringLiteral("FhnYBUxv4o8=")},
            {QStringLiteral("中文"), QStringLiteral("qKx6rSNv4o4=")},
            {QStringLiteral("line one\nline two"),
             QStringLiteral("EhXaDAMAjO9zdtgATQrC/gkTtGkjb+KI")},
        };
        for (const auto& [plain, cipher] : answers) {
            Memo(1)->setPlainText(plain);
            Encrypt();
            QCOMPARE(Memo(2)->toPlainText(), cipher);
            QCOMPARE(Status(), QString());
        }
    }

    void typedTextComesBackAfterEncryptCopyDecrypt() {
        Open();
        QTest::keyClicks(Memo(1), "first line");
        QTest::keyClick(Memo(1), Qt::Key_Return);
        // The tab is inserted rather than typed, because the boxes have tabChangesFocus set and a
        // typed Tab would move the focus away.
        Memo(1)->insertPlainText(QStringLiteral("第二行，with\ttab"));
        QTest::keyClick(Memo(1), Qt::Key_Return);
        // toRawText() leaves out the replacements that toPlainText() makes, such as a no-break
        // space turned into a plain one, so the comparison at the end sees each character as the
        // document holds it.
        const QString typed = Memo(1)->document()->toRawText();
        Encrypt();
        const QString cipher = Memo(2)->toPlainText();
        QVERIFY(!cipher.isEmpty() && !cipher.contains('\n'));
        Memo(1)->setPlainText(cipher);
        Decrypt();
        QCOMPARE(Memo(2)->document()->toRawText(), typed);
        QCOMPARE(Status(), QString());
    }

    void decryptFailureEmptiesTheOutputAndSaysWhy() {
        Open();
        // An old result is planted so that an empty box afterwards proves the failure cleared it,
        // rather than that nothing was ever there.
        Memo(2)->setPlainText(QStringLiteral("an old result"));
        Memo(1)->setPlainText(QStringLiteral("plain words, no cipher text"));
        Decrypt();
        QCOMPARE(Memo(2)->toPlainText(), QString());
        // The core's message as it stands, what explains it after.
        QCOMPARE(
            Status(),
            InLanguage("Decryption failed: Invalid Base64 Character (not a cipher text of "
                       "tavocrypt: a character outside Base64, white space inside it, or cut "
                       "short)",
                       "解密失败：Invalid Base64 Character（不是 tavocrypt 的密文：含有 Base64 "
                       "以外的字符、中间有空白，或者被截断）"));
        // This input is well-formed Base64, so it passes the check that stopped the previous one
        // and fails later, with a different message.
        Memo(1)->setPlainText(QStringLiteral("Pz73LWYppYM="));
        Decrypt();
        QCOMPARE(Status(),
                 InLanguage("Decryption failed: Invalid file format (made under another key, "
                            "damaged, or not a cipher text of tavocrypt)",
                            "解密失败：Invalid file format（用其他密钥加密、已损坏，或者不是 "
                            "tavocrypt 的密文）"));
        Memo(1)->setPlainText(QStringLiteral("FhnYBUxv4o8=\n")); // pasted with a line break
        Decrypt();
        QCOMPARE(Memo(2)->toPlainText(), QStringLiteral("hello"));
        QCOMPARE(Status(), QString()); // cleared by the success
    }

    void sealedFormatIsWrittenAndOldTextsAreNamedAsSuch() {
        WriteSettings("Format=sealed\n");
        Open();
        Memo(1)->setPlainText(QStringLiteral("中文 secret"));
        Encrypt();
        const QString sealed = Memo(2)->toPlainText();
        QVERIFY2(sealed.startsWith(QStringLiteral("{tavo2}")), qPrintable(sealed));
        Memo(1)->setPlainText(sealed);
        Decrypt();
        QCOMPARE(Memo(2)->toPlainText(), QStringLiteral("中文 secret"));
        QCOMPARE(Status(), QString());
        // The cipher text of "hello" from the known answers is in the old format. With
        // Format=sealed it still decrypts, but the status then carries a note even though the
        // click succeeded.
        Memo(1)->setPlainText(QStringLiteral("FhnYBUxv4o8="));
        Decrypt();
        QCOMPARE(Memo(2)->toPlainText(), QStringLiteral("hello"));
        QVERIFY2(Status().contains(QStringLiteral("旧格式")), qPrintable(Status()));
        // Cutting eight characters off the end may break the form of the text or only its
        // contents, so either of the two messages is accepted.
        Memo(1)->setPlainText(sealed.left(sealed.size() - 8));
        Decrypt();
        QVERIFY2(Status().startsWith(QStringLiteral("解密失败：封存文本格式错误")) ||
                     Status().startsWith(QStringLiteral("解密失败：封存文本已损坏")),
                 qPrintable(Status()));
    }

    // Texts made before 0, 1 and 3 rotations of the key store all decrypt, each under
    // the key that made it; the old-format one under the old-format key.
    void textsMadeBeforeRotationsDecrypt() {
        QVERIFY(Config().isValid());
        qputenv("XDG_CONFIG_HOME", Config().path().toUtf8());
        qunsetenv("TAVOCRYPT_TEXTKEY");
        qunsetenv("TAVOCRYPT_KEY_FILE");
        // The sources are worked out from the environment, so the variables above must be set
        // first. The key store is built here, before Open(), in the same folder that the window
        // will use.
        const tavo::TKeySources sources = tavo::KeySourcesFromEnvironment();
        tavo::CreateKeyFile(sources.defaultKeyFile, true);
        // Loads the key anew on each call, so a text made after a rotation is sealed under the key
        // which that rotation brought in. A key kept in a variable would seal all of them under
        // the first one.
        const auto currentKey = [&] { return tavo::LoadTextKey(sources).key; };
        std::vector<std::pair<QString, std::string>> texts = {
            {QStringLiteral("old format"), tavo::EncryptString("old format", currentKey())},
            {QStringLiteral("before 0"), tavo::SealString("before 0", currentKey())}};
        // There are four rotations in all. The first two texts are made before any, the third
        // after one and the fourth after three; the last rotation makes even the newest text's key
        // an old one, so no text can be read with the current key alone.
        tavo::RotateKeyStore(sources);
        texts.emplace_back(QStringLiteral("before 1"), tavo::SealString("before 1", currentKey()));
        tavo::RotateKeyStore(sources);
        tavo::RotateKeyStore(sources);
        texts.emplace_back(QStringLiteral("before 3"), tavo::SealString("before 3", currentKey()));
        tavo::RotateKeyStore(sources);
        Open(false);
        for (const auto& [plain, cipher] : texts) {
            Memo(1)->setPlainText(QString::fromStdString(cipher));
            Decrypt();
            QCOMPARE(Memo(2)->toPlainText(), plain);
        }
    }

    void sealedOnlyRefusesLegacyTextsAndSaysWhy() {
        WriteSettings("Format=sealed-only\n");
        Open();
        Memo(2)->setPlainText(QStringLiteral("an old result"));
        Memo(1)->setPlainText(QStringLiteral("FhnYBUxv4o8="));
        Decrypt();
        QCOMPARE(Memo(2)->toPlainText(), QString());
        // The refused text decrypts to "hello" under this very key in other tests, so the refusal
        // comes from the format setting and not from the key.
        QVERIFY2(Status().startsWith(QStringLiteral(
                     "解密失败：这是旧格式（legacy）的文本，Format=sealed-only 拒绝它")),
                 qPrintable(Status()));
        Memo(1)->setPlainText(QStringLiteral("hello"));
        Encrypt();
        const QString sealed = Memo(2)->toPlainText();
        QVERIFY2(sealed.startsWith(QStringLiteral("{tavo2}")), qPrintable(sealed));
        Memo(1)->setPlainText(sealed);
        Decrypt();
        QCOMPARE(Memo(2)->toPlainText(), QStringLiteral("hello"));
        QCOMPARE(Status(), QString());
    }

    void everyControlHasAnAccessibleNameAndDescription() {
        Open();
        struct Row {
            const char* object;
            QString name, description;
        } rows[] = {
            {"Form1", "tavocrypt", "加密和解密文本"},
            {"Memo1", "输入", "要加密或解密的文本"},
            {"Memo2", "输出", "结果"},
            {"StatusLabel", "状态", "状态"},
            {"Button1", "加密", "把上面的文本框加密到下面的文本框"},
            {"Button3", "解密", "把上面的文本框解密到下面的文本框"},
            {"Button2", "退出", "关闭窗口"},
        };
        for (const Row& row : rows) {
            QWidget* widget =
                QString(row.object) == "Form1" ? form_.get() : Find<QWidget>(row.object);
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
            QVERIFY2(accessible, row.object);
            QCOMPARE(accessible->text(QAccessible::Name), row.name);
            QCOMPARE(accessible->text(QAccessible::Description), row.description);
        }
        // The title stays "Form1" although the accessible name checked above is "tavocrypt"; the
        // two are separate properties and both are fixed here.
        QCOMPARE(form_->windowTitle(), QStringLiteral("Form1"));
        QVERIFY(!form_->windowIcon().pixmap(32, 32).isNull()); // the SVG plug-in drew it
    }

    void qtsOwnTextsFollowTheUsersLanguage() {
        // A QLocale made without arguments takes the default in force at that moment, so the
        // default is changed before the translations are installed and the window is built.
        QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
        tavo::InstallQtTranslations();
        Open();
        // The boxes' context menu asks Qt for these.
        QCOMPARE(QCoreApplication::translate("QWidgetTextControl", "&Copy"),
                 QStringLiteral("复制(&C)"));
    }

    void windowLiesWhollyOnAScreenTooSmallForTheDesignedPlaceAtScaleTwo() {
        Open();
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        // The size is in device-independent pixels, so the process must run on a screen prepared
        // for this test; on a larger one the designed place would fit and the rest would prove
        // nothing.
        QCOMPARE(available.size(), QSize(800, 450));
        QVERIFY2(available.contains(form_->frameGeometry()),
                 qPrintable(QStringLiteral("%1,%2 %3x%4")
                                .arg(form_->x())
                                .arg(form_->y())
                                .arg(form_->width())
                                .arg(form_->height())));
        // At its designed place the window would span 192 to 192 + 688 = 880, past the right edge
        // at 800. It has to move left, to 112 or less, to lie inside.
        QVERIFY(form_->x() < 192);
        // Made smaller by hand, it still shows all three buttons.
        form_->resize(300, 100);
        // In the design the buttons reach 659 to the right and 265 down, far outside 300 by 100.
        // The window must therefore either refuse to shrink that far or bring the buttons along.
        for (const char* name : {"Button1", "Button2", "Button3"})
            QVERIFY(form_->rect().contains(Find<QWidget>(name)->geometry()));
    }

    void enterOnAFocusedButtonPressesItAndStaysALineBreakInABox() {
        Open();
        Memo(1)->setPlainText(QStringLiteral("hello"));
        for (int key : {Qt::Key_Return, Qt::Key_Enter}) {
            // Clearing the output on each round makes sure the second key does its own work
            // instead of passing on the result of the first.
            Memo(2)->clear();
            auto* encrypt = Find<QPushButton>("Button1");
            encrypt->setFocus();
            QTest::keyClick(encrypt, static_cast<Qt::Key>(key));
            QCOMPARE(Memo(2)->toPlainText(), QStringLiteral("FhnYBUxv4o8="));
        }
        Memo(1)->setPlainText(QStringLiteral("FhnYBUxv4o8="));
        auto* decrypt = Find<QPushButton>("Button3");
        decrypt->setFocus();
        QTest::keyClick(decrypt, Qt::Key_Return);
        QCOMPARE(Memo(2)->toPlainText(), QStringLiteral("hello"));
        Memo(1)->setFocus();
        QTest::keyClick(Memo(1), Qt::Key_Return);
        QVERIFY(Memo(1)->toPlainText().contains(QChar('\n')));
        auto* exit = Find<QPushButton>("Button2");
        exit->setFocus();
        QTest::keyClick(exit, Qt::Key_Return);
        QVERIFY(!form_->isVisible());
    }

    void blankBoxGivesAnEmptyResult() {
        Open();
        Memo(2)->setPlainText(QStringLiteral("old"));
        // White space alone counts as a blank box in both directions: no cipher text, no
        // decryption error and no status.
        Memo(1)->setPlainText(QStringLiteral("  \n\t "));
        Encrypt();
        QCOMPARE(Memo(2)->toPlainText(), QString());
        Decrypt();
        QCOMPARE(Memo(2)->toPlainText(), QString());
        QCOMPARE(Status(), QString());
    }

    void characterOutsideTheCodePageIsNotEncrypted() {
        Open();
        Memo(1)->setPlainText(QStringLiteral("smile \U0001F600"));
        Encrypt();
        // The first six characters could be encrypted, yet nothing is: the output is all or
        // nothing.
        QCOMPARE(Memo(2)->toPlainText(), QString());
        QCOMPARE(Status(), QStringLiteral("加密失败：字符 U+1F600 无法用代码页 CP936 表示"));
    }

    void bytesInvalidInTheCodePageAreShownAsReplacementCharacters() {
        Open();
        // The cipher text is made with the library directly, since a text box holds characters and
        // could not supply a lone byte 0xFF. The key must equal the one Open() sets, 00..0F.
        tavo::TCipherKey key;
        for (int i = 0; i < 16; ++i)
            key[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
        Memo(1)->setPlainText(QString::fromStdString(tavo::EncryptString("ok\xFF", key)));
        Decrypt();
        QCOMPARE(Memo(2)->toPlainText(), QStringLiteral("ok\uFFFD"));
        QVERIFY2(Status().contains(QStringLiteral("U+FFFD")), qPrintable(Status()));
    }

    void firstStartMakesAPrivateKeyFileAndSaysSo() {
        Open(false);
        const QString keyFile = Config().path() + QStringLiteral("/tavocrypt/textkey");
        QVERIFY(QFile::exists(keyFile));
        struct stat status {};
        QCOMPARE(::stat(keyFile.toLocal8Bit().constData(), &status), 0);
        // The mask drops the file type from st_mode and keeps the permission bits with setuid,
        // setgid and sticky, so any extra bit makes the comparison fail.
        QCOMPARE(status.st_mode & 07777, 0600u);
        QVERIFY2(Status().contains(keyFile), qPrintable(Status()));
        QVERIFY2(
            Status().startsWith(InLanguage("A new key file was made: ", "已创建新的密钥文件：")),
            qPrintable(Status()));
        QVERIFY2(Status().contains(InLanguage("Keep a copy of it in a safe place",
                                              "请把它复制一份，保存在安全的地方")),
                 qPrintable(Status()));
        // The new key has to work in both directions at once, and the first success replaces the
        // notice about the key file.
        Memo(1)->setPlainText(QStringLiteral("secret"));
        Encrypt();
        QCOMPARE(Status(), QString());
        Memo(1)->setPlainText(Memo(2)->toPlainText());
        Decrypt();
        QCOMPARE(Memo(2)->toPlainText(), QStringLiteral("secret"));
    }

    void refusedKeyFileLeavesTheWindowUsableAndReportsIt() {
        QVERIFY(QDir(Config().path()).mkpath(QStringLiteral("tavocrypt")));
        const QString keyFile = Config().path() + QStringLiteral("/tavocrypt/textkey");
        QFile file(keyFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("000102030405060708090A0B0C0D0E0F\n");
        file.close();
        // The mode is set explicitly because the one a new file gets depends on the umask. The
        // file is closed by then, so its content is complete when the window starts.
        QVERIFY(::chmod(keyFile.toLocal8Bit().constData(), 0644) == 0);
        Open(false);
        // The whole reason in the user's language, the fix as a command to type.
        QCOMPARE(Status(),
                 InLanguage("Key error: the key file '%1' has mode 0644 and may be read or "
                            "changed by others; it must be 0600 (readable by you alone): chmod "
                            "600 '%1'",
                            "密钥错误：密钥文件 '%1' 的权限是 0644，别人可能读取或修改它；它必须是 "
                            "0600（只有你自己能读）：chmod 600 '%1'")
                     .arg(keyFile));
        Memo(1)->setPlainText(QStringLiteral("hello"));
        // Clicks twice because the key is read once per process: the second attempt must give the
        // full reason again, not a shorter message or a result.
        for (int click = 0; click < 2; ++click) {
            Encrypt();
            QCOMPARE(Memo(2)->toPlainText(), QString());
            QVERIFY2(Status().startsWith(InLanguage("Encryption failed: ", "加密失败：")),
                     qPrintable(Status()));
            QVERIFY2(Status().contains(QStringLiteral("chmod 600")), qPrintable(Status()));
            QVERIFY(!Status().contains(QStringLiteral("0102030405")));
        }
    }

    void aLongStatusShowsItsStartAndTheWholeTextIsOneClickAway() {
        // A key file in a deep folder: its refusal, with the chmod fix, is long.
        const QString folder = Config().path() + QStringLiteral("/") + QString(60, QChar('f')) +
                               QStringLiteral("/") + QString(60, QChar('g'));
        QVERIFY(QDir().mkpath(folder));
        const QString keyFile = folder + QStringLiteral("/textkey");
        QFile file(keyFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("000102030405060708090A0B0C0D0E0F\n");
        file.close();
        QVERIFY(::chmod(keyFile.toLocal8Bit().constData(), 0644) == 0);
        // The start is written out here because Open() clears TAVOCRYPT_KEY_FILE, which this test
        // needs to point at the deep folder.
        qputenv("TAVOCRYPT_KEY_FILE", keyFile.toUtf8());
        QVERIFY(Config().isValid());
        qputenv("XDG_CONFIG_HOME", Config().path().toUtf8());
        qunsetenv("TAVOCRYPT_TEXTKEY");
        form_ = std::make_unique<TForm1>(tavo::PrepareStart());
        form_->show();
        QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
        auto* label = Find<QLabel>("StatusLabel");
        const QString fix = QStringLiteral("chmod 600 '") + keyFile + QStringLiteral("'");
        // The path alone is longer than 120 characters, so the label is cut. The command stands at
        // the end of the message and is the part that goes missing.
        QVERIFY(label->text().endsWith(QStringLiteral("…")));
        QVERIFY(!label->text().contains(fix));
        auto* link = Find<QPushButton>("StatusLink");
        QVERIFY(link->isVisible());
        QVERIFY(!label->geometry().intersects(link->geometry()));
        QTest::mouseClick(link, Qt::LeftButton);
        // The click has already returned while the box is still open, so the box does not block
        // and can be inspected here as a child of the window.
        auto* details = form_->findChild<QMessageBox*>("StatusDetails");
        QVERIFY(details);
        QVERIFY2(details->text().endsWith(fix), qPrintable(details->text()));
        QVERIFY(details->textInteractionFlags() & Qt::TextSelectableByMouse);
        qunsetenv("TAVOCRYPT_KEY_FILE");
    }

    void keyboardReachesTheStatusDetailsAndComesBack() {
        // The unknown code page name is long on purpose: the message about it must overflow the
        // strip, or the link would not be shown.
        WriteSettings("CodePage=NO-SUCH-CODE-PAGE-MADE-LONG-ENOUGH-TO-FILL-THE-STATUS-STRIP-"
                      "WITH-ITS-NAME-AND-ITS-ORIGIN-AND-THEN-SOME-MORE\n");
        Open();
        auto* link = Find<QPushButton>("StatusLink");
        QVERIFY(link->isVisible());
        QCOMPARE(QAccessible::queryAccessibleInterface(link)->text(QAccessible::Name),
                 QStringLiteral("详情"));
        // Tab after the last button reaches the link; Enter or Space opens the whole text;
        // Escape closes it and the focus is back on the link.
        for (int key : {Qt::Key_Return, Qt::Key_Space}) {
            // Key focus works only in an active window, and activation arrives through the event
            // loop, so each round asks for it and waits.
            form_->activateWindow();
            QTRY_VERIFY(form_->isActiveWindow());
            Find<QPushButton>("Button3")->setFocus();
            QTest::keyClick(Find<QPushButton>("Button3"), Qt::Key_Tab);
            QCOMPARE(form_->focusWidget(), link);
            QTest::keyClick(link, static_cast<Qt::Key>(key));
            auto* details = form_->findChild<QMessageBox*>("StatusDetails");
            QVERIFY(details);
            QTRY_VERIFY(details->isVisible());
            QCOMPARE(details->text(), Status());
            QTest::keyClick(details, Qt::Key_Escape);
            // Waits until the box is gone from the window's children, not just hidden; otherwise
            // the next round could find this round's box by the same name.
            QTRY_VERIFY(!form_->findChild<QMessageBox*>("StatusDetails"));
            // The window's focus is on the link again, once the window is active.
            QCOMPARE(form_->focusWidget(), link);
        }
    }

    // The focused button's frame is drawn in the highlight colour, thick enough to
    // see: compared with the same button unfocused.
    void focusedButtonShowsAFrameThatIsSeen() { CheckFocusFrame(1); }
    void focusedButtonShowsAFrameThatIsSeenAtScaleTwo() { CheckFocusFrame(2); }

    void statusTextsNeverShowAMalformedKey() {
        QVERIFY(QDir(Config().path()).mkpath(QStringLiteral("tavocrypt")));
        const QString keyFile = Config().path() + QStringLiteral("/tavocrypt/textkey");
        QFile file(keyFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // That makes 33 digits. The mode 0600 set below matters as well: with a wider one the file
        // would be refused for its permissions and its content would not be what fails.
        file.write(QByteArray(kWatchedKey) + "0\n"); // one digit too many
        file.close();
        QVERIFY(::chmod(keyFile.toLocal8Bit().constData(), 0600) == 0);
        Open(false);
        ClickThroughFailuresWatchingForTheKey();
    }

    void statusTextsNeverShowTheKey() {
        Open(false);
        qputenv("TAVOCRYPT_TEXTKEY", kWatchedKey); // read on the library's first call
        ClickThroughFailuresWatchingForTheKey();
    }

    void oneMebibyteTextMakesTheRoundTrip() {
        Open();
        QString text;
        for (int i = 0; text.size() < (1 << 20); ++i)
            text += QStringLiteral("line %1 第%1行\n").arg(i);
        Memo(1)->setPlainText(text);
        Encrypt();
        // Across the clipboard, as a user moves it: the long cipher line is shown in pieces.
        Memo(2)->selectAll();
        Memo(2)->copy();
        Memo(1)->clear();
        Memo(1)->paste();
        Decrypt();
        QCOMPARE(Memo(2)->toPlainText(), text);
    }

    void aLineTooLongToLayOutQuicklyIsShownInPiecesAndStaysOneLine() {
        Open();
        const std::string plain(40000, 'p');
        tavo::TCipherKey key;
        for (int i = 0; i < 16; ++i)
            key[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
        // The expected cipher text comes straight from the library under the same key as Open()
        // sets, so it has no piece breaks and shows what Text() must put together again.
        const QString cipher = QString::fromStdString(tavo::EncryptString(plain, key));
        Memo(1)->setPlainText(QString::fromStdString(plain));
        Encrypt();
        // More than one block proves that the line was split for display; Text() must then leave
        // those breaks out, and so must the clipboard below.
        QVERIFY(Memo(2)->blockCount() > 1);
        QCOMPARE(Memo(2)->Text(), cipher);

        Memo(2)->selectAll();
        Memo(2)->copy();
        QCOMPARE(QGuiApplication::clipboard()->text(), cipher);
        Memo(1)->clear();
        Memo(1)->paste();
        QVERIFY(Memo(1)->blockCount() > 1);
        QCOMPARE(Memo(1)->Text(), cipher);
        Decrypt();
        QCOMPARE(Memo(2)->Text(), QString::fromStdString(plain));

        // Edits at the first boundary, by box position: the first piece holds text
        // offsets 0 to kBoundary - 1, the second starts at box position kBoundary + 1.
        constexpr int kBoundary = tavo::TTextBox::kPieceLength;
        // The two helpers work on offsets in the text, where a real line break is the two
        // characters CR LF; a break between pieces does not appear in it.
        const auto inserted = [&](int offset) {
            return QString(cipher).insert(offset, QStringLiteral("\r\n"));
        };
        const auto removed = [&](int offset, int count) {
            return QString(cipher).remove(offset, count);
        };
        struct Edit {
            const char* what;
            int anchor;
            int position;
            Qt::Key key;
            QString expected;
        };
        // Box positions kBoundary and kBoundary + 1 are the same text offset, the end of one piece
        // and the start of the next. Behind the boundary, a box position is one more than its
        // offset: kBoundary + 11 is offset kBoundary + 10. The selection spans 11 positions but
        // only 10 characters. Backspace and Delete must take a real character, not the break
        // between the pieces.
        const Edit edits[] = {
            {"Backspace behind the boundary", kBoundary + 1, kBoundary + 1, Qt::Key_Backspace,
             removed(kBoundary - 1, 1)},
            {"Delete before the boundary", kBoundary, kBoundary, Qt::Key_Delete,
             removed(kBoundary, 1)},
            {"Enter behind the boundary", kBoundary + 1, kBoundary + 1, Qt::Key_Return,
             inserted(kBoundary)},
            {"Enter before the boundary", kBoundary, kBoundary, Qt::Key_Enter, inserted(kBoundary)},
            {"Enter inside the second piece", kBoundary + 11, kBoundary + 11, Qt::Key_Return,
             inserted(kBoundary + 10)},
            {"typing over a selection across it", kBoundary - 5, kBoundary + 6, Qt::Key_X,
             QString(cipher).replace(kBoundary - 5, 10, QStringLiteral("x"))},
        };
        for (const Edit& edit : edits) {
            // Each edit starts from the unchanged text, so no row depends on the one before it.
            Memo(2)->SetText(cipher);
            QTextCursor cursor = Memo(2)->textCursor();
            cursor.setPosition(edit.anchor);
            cursor.setPosition(edit.position, QTextCursor::KeepAnchor);
            Memo(2)->setTextCursor(cursor);
            QTest::keyClick(Memo(2), edit.key);
            QVERIFY2(Memo(2)->Text() == edit.expected, edit.what);
            // One undo must bring back the whole text and one redo the whole edit, even where the
            // edit also moved the breaks between pieces.
            Memo(2)->undo();
            QVERIFY2(Memo(2)->Text() == cipher, edit.what);
            Memo(2)->redo();
            QVERIFY2(Memo(2)->Text() == edit.expected, edit.what);
        }

        // A pair of surrogates is never cut: every piece ends on a whole character.
        const QString emoji = QString(kBoundary - 1, u'a') + QStringLiteral("\U0001F600") +
                              QStringLiteral("\r\nnext line");
        // With kBoundary - 1 letters in front, the first half of the pair is the last unit that
        // would fit into the piece and the second half falls behind the boundary. A cut by length
        // alone would part them; 0xD83D below is that first half.
        Memo(2)->SetText(emoji);
        QCOMPARE(Memo(2)->Text(), emoji);
        for (QTextBlock block = Memo(2)->document()->begin(); block.isValid(); block = block.next())
            QVERIFY(!block.text().endsWith(QChar(0xD83D)));
    }

    void exitButtonEndsTheProgram() {
        Open();
        // exec() does not return until the program ends, so the click is queued beforehand and
        // runs once the event loop has started.
        QTimer::singleShot(0, this, [this] { Click("Button2"); });
        QTimer::singleShot(10000, qApp, [] { QCoreApplication::exit(99); }); // a safety net
        // Zero means the button ended the loop; if it did not, the timer above ends it with 99 and
        // the comparison fails instead of hanging.
        QCOMPARE(QApplication::exec(), 0);
        QVERIFY(!form_->isVisible());
    }

    void layoutCaptionsAndTabOrderMatchTheDesign() {
        Open();
        QCOMPARE(form_->windowTitle(), QStringLiteral("Form1"));
        QCOMPARE(form_->pos(), QPoint(192, 107));
        QCOMPARE(form_->size(), QSize(688, 268));
        struct Control {
            const char* name;
            QRect geometry;
            QString caption;
        };
        const Control controls[] = {
            {"Memo1", {0, 0, 688, 121}, {}},
            {"Memo2", {0, 121, 688, 104}, {}},
            {"Button1", {488, 240, 75, 25}, QStringLiteral("加密")},
            {"Button2", {584, 240, 75, 25}, QStringLiteral("退出")},
            {"Button3", {400, 240, 75, 25}, QStringLiteral("解密")},
        };
        for (const auto& control : controls) {
            auto* widget = Find<QWidget>(control.name);
            QCOMPARE(widget->geometry(), control.geometry);
            // The cast gives null for the two boxes, so only the buttons have their caption and
            // default state checked.
            if (auto* button = qobject_cast<QPushButton*>(widget)) {
                QCOMPARE(button->text(), control.caption);
                QVERIFY(!button->isDefault() && !button->autoDefault());
            }
        }
        for (int memo : {1, 2}) {
            QCOMPARE(Memo(memo)->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
            QVERIFY(Memo(memo)->tabChangesFocus());
            QVERIFY(!Memo(memo)->isReadOnly());
            QCOMPARE(Memo(memo)->lineWrapMode(), QPlainTextEdit::WidgetWidth);
        }

        QStringList order;
        QWidget* widget = Memo(1);
        // The focus chain is a ring that also holds the window and hidden widgets, so the loop
        // runs until it is back at Memo1 and keeps only what Tab can reach. Starting and stopping
        // at the same widget is why the test stands at the end.
        do {
            if ((widget->focusPolicy() & Qt::TabFocus) && widget->isVisible())
                order << widget->objectName();
            widget = widget->nextInFocusChain();
        } while (widget != Memo(1));
        // The order follows the names, not the places: Button3 is the leftmost button, at 400, but
        // comes last.
        QCOMPARE(order, (QStringList{"Memo1", "Memo2", "Button1", "Button2", "Button3"}));

        // Docked boxes follow the width and keep their heights; buttons stay put.
        form_->resize(900, 400);
        QCOMPARE(Memo(2)->geometry(), QRect(0, 121, 900, 104));
        QCOMPARE(Find<QWidget>("Button2")->geometry(), QRect(584, 240, 75, 25));
    }
};

// Provides a main() with a QApplication, which widgets need. The .moc file has to be included
// because the class with Q_OBJECT is defined in this source file rather than in a header.
QTEST_MAIN(WindowTest)
#include "window_test.moc"
