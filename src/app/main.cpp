// zorbitp: the window. A second start hands its arguments to the running
// window and ends.
#include <QApplication>
#include <QMainWindow>
#include <QTabWidget>
#include <QTableView>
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

// ZP_SCREENSHOT=OUT.png: once the first scan has ended, the window opens the
// first find of the current list, saves a picture of itself to OUT.png and
// the program ends. ZP_SCREENSHOT_TAB=CAPTION first shows the view tab of
// that caption ("Gallery": once its thumbnails in view are drawn).
void ArmScreenshot(zp::app::MainState& s) {
  const QString out = qEnvironmentVariable("ZP_SCREENSHOT");
  if (out.isEmpty()) return;
  const QString tab = qEnvironmentVariable("ZP_SCREENSHOT_TAB");
  s.onScanEnd.push_back([out, tab](zp::app::MainState& st) {
    QTableView* list = st.listViews[size_t(st.currentList)];
    if (list->model()->rowCount() > 0) {
      list->selectRow(0);
      zp::app::OpenSelectedRow(st);
    }
    for (int i = 0; i < st.viewTabs->count(); ++i)
      if (!tab.isEmpty() && st.viewTabs->tabText(i) == tab) st.viewTabs->setCurrentIndex(i);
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
