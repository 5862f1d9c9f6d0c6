#pragma once
// A seam for tests: makes one file operation of the loading and saving
// routines fail, as a full disk or a vanished file would, so every path that
// handles a failure can be walked.

namespace tln::testing {

// Fails the n-th file operation from now on (1 = the next one); 0 disarms.
// Arming also restarts the count.
void failFileOperation(int n);

// File operations seen since the last call of failFileOperation.
int fileOperationsSeen();

// True once the armed failure has fired.
bool fileFaultFired();

} // namespace tln::testing
