// The scan worker, folder scans, drops and hand-overs, and the scans queued
// while other work runs.
#pragma once

#include <QString>
#include <QStringList>
#include <string>
#include <vector>

namespace zp::app {

struct WorkState;
struct MainState;

bool ScanRunning(const WorkState& s);
// "&Scan File...": asks for a file when the scan list is empty.
void StartScan(MainState& s);
// "Scan Directory...".
void ScanDirectoryCommand(MainState& s);
// Builds the scan list from a folder, breadth first, files only.
std::vector<std::string> ScanListFromFolder(MainState& s, const std::string& folder);
void OnFilesDropped(MainState& s, const QStringList& names);
// A file named on the command line or handed over by a second start: scanned
// when it is an existing file (after the running scan, if any). False when
// it is none.
bool ScanNamedFile(MainState& s, const QString& name);
// The arguments of a second start: its first argument is scanned, and the
// window comes to the front, when that names an existing file.
void OnHandOver(MainState& s, const QStringList& arguments);
// Sets the cancel flag and waits for the worker to end.
void StopScanAndWait(WorkState& s);
// Starts the scans that arrived while a scan, an export or an edit ran.
void RunQueuedScans(MainState& s);
// Lets the scans that arrive while an export or an edit holds the window
// start when it is free again.
void InstallScanQueue(MainState& s);

}  // namespace zp::app
