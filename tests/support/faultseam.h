#pragma once
// A seam for tests, over the file layer's step hook: makes one file operation
// of the loading and saving routines fail, as a full disk or a vanished file
// would, so every path that handles a failure can be walked; and lets a test
// act, as another program would, between two operations.

#include <functional>
#include <string_view>

namespace tln::testing {

// Fails the n-th file operation from now on (1 = the next one); 0 disarms.
// Arming also restarts the count.
void failFileOperation(int n);

// File operations seen since the last call of failFileOperation.
int fileOperationsSeen();

// True once the armed failure has fired.
bool fileFaultFired();

// Runs action before every file operation, with the operation's name ("open",
// "lock", "check", "read", "write", "flush") and its number since the last
// call of failFileOperation; the operation fails when the action returns
// false. An empty action stops it.
using FileStepAction = std::function<bool(std::string_view step, int n)>;
void actAtFileStep(FileStepAction action);

} // namespace tln::testing
