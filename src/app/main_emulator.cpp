/*
 * Runs two commands on the worker thread: locating an emulator's dumped textures among the finds
 * of the lists, and writing every find as a texture pack. Each command first checks on the
 * window's thread that the window is idle and that the lists hold finds, then asks for its input
 * there. StartStoppable turns Stop on before the work and EndStoppable turns it off in the
 * callback, whatever the outcome. The worker gets its own copies of the lists, so edits in the
 * window while it runs do not reach it. MatchRows turns the locate report into the rows of the
 * matches dialog and a MatchTarget for each row, which OpenMatch then uses to select that find and
 * its CLUT.
 */
#include "app/main_emulator.h"

#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <algorithm>
#include <atomic>
#include <set>

#include "app/main_lists.h"
#include "app/main_scan.h"
#include "app/main_state.h"
#include "app/main_status.h"
#include "app/main_work.h"
#include "app/strings.h"
#include "core/file_io.h"
#include "core/hex.h"
#include "core/iso9660.h"
#include "scan/dump_locate.h"
#include "scan/texture_pack.h"

namespace zp::app {
namespace {

// Work with Stop: the button is on while it runs.
void StartStoppable(WorkState& s) {
  // Clears a stop left over from earlier work, so the new work is not ended at once.
  s.cancel = false;
  s.stopButton->setEnabled(true);
}
void EndStoppable(WorkState& s) {
  s.stopButton->setEnabled(false);
  s.progressBar->setValue(0);
}

bool ListsEmpty(const ListsState& s) {
  return s.lists.good.empty() && s.lists.bad.empty();
}

// A find of the lists as the matches name it: its list and its Name.
struct MatchTarget {
  ListId list = ListId::kGood;
  std::string name;
  // Stored from 0, but the matches dialog shows it from 1.
  int clut = -1;         // its own CLUT, from 0; -1 for none
  std::string borrowed;  // a palette of another find, as the list shows it
};

struct LocateOutcome {
  DumpMatchesSpec spec;
  // Same index as spec.rows; a row for a dump that was not located gets a default target whose
  // empty name marks it as not openable.
  std::vector<MatchTarget> targets;  // by row of `spec`
  std::vector<std::string> errors;
};

// Three cases: a row of another find's image used as a palette, the find's own CLUT, or a CLUT of
// another find. Only the own-CLUT case sets target.clut and shows its number; the others show the
// text kept in target.borrowed. Example: own CLUT row 2 shows "3".
QString ClutCell(const TextureIndex& index, const DumpMatch& m, MatchTarget& target) {
  if (m.paletteMissing) return QStringLiteral("palette not found");
  if (!m.palette) return {};
  const PaletteRow& r = *m.palette;
  const std::string& lender = index.finds()[r.find].name;
  if (r.imageRow) {
    target.borrowed = "row " + std::to_string(r.row + 1) + " of " + lender;
  } else if (r.find == m.find) {
    target.clut = int(r.row);
    return QString::number(r.row + 1);
  } else {
    target.borrowed = "CLUT " + std::to_string(r.row + 1) + " of " + lender;
  }
  return Q(target.borrowed);
}

QImage Thumbnail(const std::string& path) {
  constexpr int kSide = 48;
  QImage image(Q(path));
  if (image.isNull()) return {};
  // Only images larger than 48 on a side are scaled, keeping their aspect: 256x128 becomes 48x24.
  // A file that cannot be read gives a null image.
  if (image.width() > kSide || image.height() > kSide)
    image = image.scaled(kSide, kSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  return image;
}

// The rows of the matches dialog: a row per match, a row per dump not
// located. `goodFinds` finds of the index come from the good list.
LocateOutcome MatchRows(const LocateReport& report, size_t goodFinds,
                        const WorkProgress& progress) {
  LocateOutcome out;
  out.errors = report.errors;
  iso::DiscTreeCache discs;
  size_t located = 0, understood = 0;
  for (const LocatedDump& d : report.dumps) {
    // Stopping ends the loop early; the caller then turns the partial result into a declined one.
    if (progress.IsCancelled()) break;
    located += d.located();
    understood += d.understood();
    const QImage thumb = Thumbnail(d.path);
    // One row is reused for every match of this dump: the thumbnail and dump name are set once,
    // and each match overwrites the other cells.
    DumpMatchRow row;
    row.thumbnail = thumb;
    row.dump = Q(FileNamePart(d.path));
    if (!d.located()) {
      row.find = QStringLiteral("not found: %1").arg(Q(d.reason));
      out.spec.rows.push_back(row);
      out.targets.emplace_back();
      continue;
    }
    for (const DumpMatch& m : d.matches) {
      const TextureFind& f = report.index.finds()[m.find];
      MatchTarget target;
      // Depends on the index putting all the good list's finds first, ahead of the bad list's.
      target.list = m.find < goodFinds ? ListId::kGood : ListId::kBad;
      target.name = f.name;
      row.opens = true;
      row.find = Q(f.name);
      const std::optional<iso::DiscPlace> place =
          discs.PlaceOf(f.source, f.offset, EntrySize(report.index.at(m.find).header));
      if (place) {
        row.discFile = Q(iso::DiscFileText(*place));
        // The offset inside the disc file is added only when the place names a file.
        if (place->file) row.discFile += Q(" @ 0x" + Hex(place->offset));
      } else {
        row.discFile = Q(FileNamePart(f.source) + " @ 0x" + Hex(f.offset, 8));
      }
      row.clut = ClutCell(report.index, m, target);
      out.spec.rows.push_back(row);
      out.targets.push_back(std::move(target));
    }
  }
  // Example: of 10 dumps, 8 understood by name and 6 located, the summary reads "6 of 8 dumps
  // located. 2 not understood by name."
  out.spec.summary = QStringLiteral("%1 of %2 dumps located.").arg(located).arg(understood);
  if (understood < report.dumps.size())
    out.spec.summary +=
        QStringLiteral(" %1 not understood by name.").arg(report.dumps.size() - understood);
  return out;
}

// Opens a matched find in the window through the CLUT the emulator used.
void OpenMatch(MainState& s, const MatchTarget& t) {
  ResultList& list = s.lists[t.list];
  // Looked up by name, because the lists may have changed since the worker copied them.
  const auto row = std::find_if(list.rows.begin(), list.rows.end(),
                                [&t](const ResultRow& r) { return r.name() == t.name; });
  if (row == list.rows.end()) {
    ShowError(s.dialogs, s.window,
              QStringLiteral("The find %1 is no longer in the list.").arg(Q(t.name)));
    return;
  }
  // The tab and currentList change before the row is selected, so the selection lands in the
  // matched list.
  s.listTabs->setCurrentIndex(int(t.list));
  s.currentList = t.list;
  SelectListRow(s, int(row - list.rows.begin()));
  // A match without its own CLUT (-1) opens on the first one.
  ReopenSelectedRow(s, std::max(0, t.clut));
  if (!t.borrowed.empty())
    SetStatusText(s,
                  QStringLiteral("The emulator drew %1 through %2").arg(Q(t.name), Q(t.borrowed)));
}

// The dumps to look up: a folder, or files chosen one by one.
std::vector<std::string> AskDumps(WindowState& s) {
  const QMessageBox::StandardButton how = ShowMessage(
      s.dialogs, s.window,
      {QStringLiteral("Confirmation"),
       QStringLiteral("Locate a whole folder of emulator dumps?\r\n"
                      "Yes: choose a folder (searched with its sub-folders); No: choose files."),
       MessageIcon::kQuestion, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
       QMessageBox::Yes});
  std::vector<std::string> paths;
  // Cancel, a closed dialog or a missing dialog hook gives no paths, and the caller stops.
  if (how == QMessageBox::Yes) {
    const QString folder =
        s.dialogs.folder
            ? s.dialogs.folder(s.window, QStringLiteral("Please, select Directory of Dumps..."))
            : QString();
    if (!folder.isEmpty()) paths.push_back(folder.toStdString());
  } else if (how == QMessageBox::No && s.dialogs.files) {
    FileDialogSpec ask;
    ask.title = QStringLiteral("Please, select Dumped Textures...");
    ask.filter = QStringLiteral("Dumped textures (*.png *.jpg *.webp);;All Files (*)");
    for (const QString& f : s.dialogs.files(s.window, ask)) paths.push_back(f.toStdString());
  }
  return paths;
}

// Without the command line's advice at the end of a serial's refusal.
QString SerialReason(std::string why) {
  for (const char* tail : {": give the serial with --serial", "; give one with --serial"}) {
    const size_t at = why.rfind(tail);
    // A tail is cut only when it ends the message: "no serial found: give the serial with
    // --serial" becomes "no serial found".
    if (at != std::string::npos && at + std::string(tail).size() == why.size()) why.resize(at);
  }
  return Q(why);
}

std::vector<std::string> ListSources(const ResultLists& lists) {
  std::set<std::string> seen;
  std::vector<std::string> sources;
  // The sources of both lists without repeats, good list first, each kept at its first appearance.
  for (const ResultList* list : {&lists.good, &lists.bad})
    for (const std::string& source : list->sources)
      if (seen.insert(source).second) sources.push_back(source);
  return sources;
}

}  // namespace

void LocateDumpsCommand(MainState& s) {
  if (s.busy || ScanRunning(s)) return;
  if (ListsEmpty(s)) {
    ShowError(s.dialogs, s.window,
              QStringLiteral("Scan the files the dumps come from first: the dumps are looked up "
                             "among the finds of the lists."));
    return;
  }
  const std::vector<std::string> dumps = AskDumps(s);
  if (dumps.empty()) return;
  StartStoppable(s);
  RunWork<Result<LocateOutcome>>(
      s,
      [lists = s.lists, dumps, goodFinds = s.lists.good.rows.size(),
       lenient = s.settings.lenient](WorkLink& link) -> Result<LocateOutcome> {
        WorkProgress& progress = link.Progress();
        Result<LocateReport> report = LocateEmulatorDumps(lists, dumps, lenient, progress);
        if (!report) return report.status();
        LocateOutcome out = MatchRows(*report, goodFinds, progress);
        // A stop that came during MatchRows discards its partial rows.
        if (progress.IsCancelled()) return Status::Declined("Stopped");
        return out;
      },
      [](MainState& st, Result<LocateOutcome> outcome) {
        EndStoppable(st);
        if (!outcome) {
          if (outcome.declined())
            SetStatusText(st, QStringLiteral("Locating the dumps was stopped."));
          else
            ShowError(st.dialogs, st.window, Q(outcome.message()));
          return;
        }
        // The errors are shown, but the matches dialog still follows.
        if (!outcome->errors.empty()) {
          QStringList errors;
          for (const std::string& e : outcome->errors) errors << Q(e);
          ShowError(st.dialogs, st.window, errors.join(QStringLiteral("\r\n")));
        }
        if (!st.dialogs.dumpMatches) return;
        const std::optional<int> chosen = st.dialogs.dumpMatches(st.window, outcome->spec);
        // The choice must be in range and must not be a row for a dump that was not located.
        if (!chosen || *chosen < 0 || size_t(*chosen) >= outcome->targets.size() ||
            outcome->targets[size_t(*chosen)].name.empty())
          return;
        OpenMatch(st, outcome->targets[size_t(*chosen)]);
      });
}

void SaveTexturePackCommand(MainState& s) {
  if (s.busy || ScanRunning(s)) return;
  if (ListsEmpty(s)) {
    ShowError(s.dialogs, s.window,
              QStringLiteral("Scan a disc image first: the pack holds the finds of the lists."));
    return;
  }
  const QString folder =
      s.dialogs.folder
          ? s.dialogs.folder(s.window, QStringLiteral("Please, select Directory for the Pack..."))
          : QString();
  if (folder.isEmpty()) return;
  const std::vector<std::string> sources = ListSources(s.lists);
  // The serial is first read from the sources; only when that fails is the user asked, and their
  // answer is checked again.
  Result<std::string> serial = PackSerial(sources, std::nullopt);
  if (!serial) {
    const std::optional<QString> typed =
        s.dialogs.text ? s.dialogs.text(s.window, QStringLiteral("Texture Pack"),
                                        QStringLiteral("%1.\r\nThe serial of the game "
                                                       "(the pack's folder, e.g. SLUS-00001):")
                                            .arg(SerialReason(serial.message())))
                       : std::nullopt;
    if (!typed || typed->trimmed().isEmpty()) return;
    serial = PackSerial(sources, typed->trimmed().toStdString());
    if (!serial) {
      ShowError(s.dialogs, s.window, Q(SerialReason(serial.message()).toStdString()));
      return;
    }
  }
  PackOptions options;
  options.folder = folder.toStdString();
  options.serial = *serial;
  options.lenient = s.settings.lenient;
  StartStoppable(s);
  RunWork<Result<PackReport>>(
      s,
      [finds = TextureFinds(s.lists), options](WorkLink& link) mutable -> Result<PackReport> {
        WorkProgress& progress = link.Progress();
        Result<TextureIndex> index =
            TextureIndex::Build(std::move(finds), options.lenient, progress);
        if (!index) return index.status();
        return WriteTexturePack(*index, options, progress);
      },
      [](MainState& st, Result<PackReport> report) {
        EndStoppable(st);
        if (!report) {
          if (report.declined())
            ShowInformation(st.dialogs, st.window,
                            QStringLiteral("The texture pack was stopped; the files written so "
                                           "far are kept."));
          else
            ShowError(st.dialogs, st.window, Q(report.message()));
          return;
        }
        // Example: 1 written gives "1 file was written to ..."; 3 gives "3 files were written to
        // ...".
        QString text =
            QStringLiteral("%1 written to \"%2\", listed in %3.")
                .arg(report->written == 1 ? QStringLiteral("1 file was")
                                          : QStringLiteral("%1 files were").arg(report->written))
                .arg(Q(report->folder), QLatin1String(kPackListFile));
        if (!report->plan.skipped.empty())
          text += QStringLiteral("\r\n%1 skipped (24-bit, without a CLUT or mixed).")
                      .arg(report->plan.skipped.size() == 1
                               ? QStringLiteral("1 find was")
                               : QStringLiteral("%1 finds were").arg(report->plan.skipped.size()));
        ShowMessage(st.dialogs, st.window,
                    {QStringLiteral("Good"), text, MessageIcon::kInformation});
      });
}

}  // namespace zp::app
