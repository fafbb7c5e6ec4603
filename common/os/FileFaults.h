// A seam through which a test can make the file steps of a write fail, or end the process, at a
// chosen point: the one way to show that a crash or a full disk at any moment leaves files whole. It
// also lets a test count the reads of file content.
// Nothing in the shipped programs sets a hook; a test build of a program links one in.
#pragma once

namespace qiwu::os {

// The steps that make a write durable or undo one, and the reads of a file's content piece by piece
// (readNativeContent), each counted once per system call.
enum class FileStep { Write, Rename, Link, Sync, Remove, Read };

// Called before each step; returns 0 to let it run, or an errno value that the step then fails with
// (ENOSPC for a full disk). It may also end the process.
using FileStepHook = int (*)(FileStep step);

// Sets the hook for the whole process; nullptr removes it. Not to be called while files are written.
void setFileStepHook(FileStepHook hook);

// The fault the hook decides for step: 0 without a hook. Sets errno when it is not 0.
int fileStepFault(FileStep step);

} // namespace qiwu::os
