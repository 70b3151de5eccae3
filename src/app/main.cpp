// zorbitp: the window. A second start hands its arguments to the running
// window and ends.
#include <QApplication>
#include <QMainWindow>
#include <QTabWidget>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/aux_commands.h"
#include "app/gallery.h"
#include "app/main_lists.h"
#include "app/main_scan.h"
#include "app/shell_commands.h"
#include "app/single_instance.h"
#include "app/startup.h"
#include "app/uMain.h"
#include "core/heap_policy.h"
#include "core/work_folder.h"

namespace {

// The tab named by ZP_SCREENSHOT_TAB: its number among the view tabs (from
// 0), or its caption (without "&", in any case) among the list and view
// tabs. False when there is none.
bool ShowTab(zp::app::MainState& s, const QString& wanted) {
  bool isNumber = false;
  const int index = wanted.toInt(&isNumber);
  if (isNumber) {
    if (index < 0 || index >= s.viewTabs->count()) return false;
    s.viewTabs->setCurrentIndex(index);
    return true;
  }
  for (QTabWidget* tabs : {s.viewTabs, s.listTabs}) {
    for (int i = 0; i < tabs->count(); ++i) {
      if (tabs->tabText(i).remove(QLatin1Char('&')).compare(wanted, Qt::CaseInsensitive) == 0) {
        tabs->setCurrentIndex(i);
        return true;
      }
    }
  }
  return false;
}

// ZP_SCREENSHOT=OUT.png: once the first scan has ended (and opened its first
// find), the window shows the tab ZP_SCREENSHOT_TAB names, if any ("Gallery":
// once its thumbnails in view are drawn), saves a picture of itself to
// OUT.png and the program ends.
void ArmScreenshot(zp::app::MainState& s) {
  const QString out = qEnvironmentVariable("ZP_SCREENSHOT");
  if (out.isEmpty()) return;
  const QString tab = qEnvironmentVariable("ZP_SCREENSHOT_TAB");
  s.onScanEnd.push_back([out, tab](zp::app::MainState& st) {
    if (!tab.isEmpty() && !ShowTab(st, tab)) {
      std::fprintf(stderr, "zorbitp: no tab \"%s\"\n", qPrintable(tab));
      QApplication::exit(2);
      return;
    }
    auto* poll = new QTimer(st.window);
    auto waited = std::make_shared<int>(0);
    QObject::connect(poll, &QTimer::timeout, st.window, [&st, out, poll, waited] {
      *waited += poll->interval();
      if (*waited < 500 || (!zp::app::GalleryNow(st).idle && *waited < 10000)) return;
      poll->stop();
      const bool saved = st.window->grab().save(out);
      if (!saved) std::fprintf(stderr, "zorbitp: cannot write \"%s\"\n", qPrintable(out));
      QApplication::exit(saved ? 0 : 1);
    });
    poll->start(100);
  });
}

}  // namespace

int main(int argc, char** argv) {
  zp::KeepPictureMemory();
  if (argc > 1) {
    if (auto text = zp::app::InfoOptionText(argv[1])) return std::fputs(text->c_str(), stdout) < 0;
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Zorbit+"));
  const QStringList arguments = app.arguments().mid(1);

  // Single instance. Without a private folder for the lock the window still
  // runs, alone.
  zp::app::InstanceLock lock;
  zp::Result<std::string> folder = zp::app::DefaultInstanceFolder();
  if (!folder) std::fprintf(stderr, "zorbitp: %s\n", folder.message().c_str());
  if (folder) {
    zp::Result<zp::app::InstanceLock> taken = zp::app::InstanceLock::Take(*folder);
    if (!taken) std::fprintf(stderr, "zorbitp: %s\n", taken.message().c_str());
    if (taken && !taken->held()) {
      zp::Status sent = zp::app::HandOver(*folder, arguments);
      if (!sent) {
        std::fprintf(stderr, "zorbitp: %s\n", sent.message().c_str());
        return EXIT_FAILURE;
      }
      return EXIT_SUCCESS;
    }
    if (taken) lock = std::move(taken).value();
  }

  std::unique_ptr<zp::app::MainState> state = zp::app::BuildMainWindow(zp::app::QtDialogs());
  zp::app::MainState& s = *state;
  zp::app::InstallShellCommands(s, zp::ProgramPath());
  ArmScreenshot(s);

  // Second starts are served only once the work folder is settled.
  const auto listen = [&] {
    if (!lock.held()) return;
    auto server = zp::app::ListenForHandOvers(
        *folder, s.window, [&s](const QStringList& args) { zp::app::OnHandOver(s, args); });
    if (!server) std::fprintf(stderr, "zorbitp: %s\n", server.message().c_str());
  };
  if (!zp::app::RunStartupStep(s, zp::ProgramPath(), zp::DocumentsFolder(), arguments, listen)) {
    return EXIT_FAILURE;
  }
  s.window->show();
  return app.exec();
}
