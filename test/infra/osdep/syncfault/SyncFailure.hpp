// Control of the sync failure that SyncFailure.cpp injects into a test program that links it, and a count of syncs.
#pragma once

extern "C" {
// From now on, the next count syncs (fsync, fdatasync) that follow a root-record write (4096 bytes at
// offset 0 or 4096) to a file whose path ends with fileEnding fail with EIO; count 0 disarms.
void nordaTestArmSyncFailure(const char* fileEnding, int count);
// How many syncs have failed since the last arming.
int nordaTestFailedSyncs();
// From now on, counts the syncs of files whose path ends with fileEnding, from zero; empty stops.
void nordaTestCountSyncs(const char* fileEnding);
int nordaTestCountedSyncs();
}
