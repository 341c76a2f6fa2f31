// A box showing a broken service's answer: the warning of a driver download
// answered with HTTP 500 and a large body, laid out and shown as the user
// sees it.
#include "network/ServiceText.h"

#include <QCoreApplication>
#include <QMessageBox>

#include <benchmark/benchmark.h>

namespace {

// Argument: the body's size in bytes (lines of text of about 40 bytes).
void BM_ServiceErrorBoxShown(benchmark::State& state)
{
    QByteArray body;
    int line = 0;
    while (body.size() < state.range(0))
        body += "errore interno del server, riga " + QByteArray::number(line++) + "\n";
    body.truncate(state.range(0));
    for (auto _ : state) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Driver Scanner"),
                        QStringLiteral("Download driver dalla VPS non riuscito.\n\nHTTP: 500\nRisposta: %1")
                            .arg(ServiceText::excerpt(body)),
                        QMessageBox::Ok);
        box.setTextFormat(Qt::PlainText);
        box.show();
        QCoreApplication::processEvents();
        state.counters["height"] = box.height();
        box.hide();
    }
}
BENCHMARK(BM_ServiceErrorBoxShown)->Arg(1 << 20)->Arg(6 << 20)->Unit(benchmark::kMillisecond);

} // namespace
