// SPDX-License-Identifier: MIT
// One click to its result in the real window, offscreen, on a 1 MiB text.
#include "app/form1.h"
#include "window/startup.h"
#include "app/text_box.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

// Times a click on Button1, which encrypts, and on Button3, which decrypts, from the mouse event
// until the pending events are handled. Each benchmark makes its own window and fills Memo1 before
// the timed loop, so neither start-up nor filling is counted.
QString MebibyteText() {
    QString text;
    for (int i = 0; text.size() < (1 << 20); ++i)
        text += QStringLiteral("line %1 第%1行\n").arg(i);
    return text;
}

struct Window {
    // The boxes are found by object name and belong to the form; the pointers last as long as it
    // does.
    Window() : form(tavo::PrepareStart()) {
        form.show();
        memo1 = form.findChild<tavo::TTextBox*>("Memo1");
        memo2 = form.findChild<tavo::TTextBox*>("Memo2");
    }
    void Click(const char* name) {
        QTest::mouseClick(form.findChild<QPushButton*>(name), Qt::LeftButton);
        QCoreApplication::processEvents(); // the result laid out, as a user would see it
    }
    tavo::TForm1 form;
    tavo::TTextBox* memo1;
    tavo::TTextBox* memo2;
};

void BM_WindowEncryptClick(benchmark::State& state) {
    Window window;
    window.memo1->SetText(MebibyteText());
    for (auto _ : state)
        window.Click("Button1");
    state.SetBytesProcessed(state.iterations() * (1 << 20));
}
BENCHMARK(BM_WindowEncryptClick)->Unit(benchmark::kMillisecond);

void BM_WindowDecryptClick(benchmark::State& state) {
    Window window;
    window.memo1->SetText(MebibyteText());
    // One untimed click makes the cipher text, which then moves from Memo2 to Memo1 as the input
    // to decrypt.
    window.Click("Button1");
    window.memo1->SetText(window.memo2->Text());
    for (auto _ : state)
        window.Click("Button3");
    state.SetBytesProcessed(state.iterations() * (1 << 20));
}
BENCHMARK(BM_WindowDecryptClick)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::setenv("TAVOCRYPT_TEXTKEY", "000102030405060708090A0B0C0D0E0F", 1);
    // The environment is set first because QApplication chooses its platform as it is constructed.
    // A platform already set stays; the key is replaced.
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
