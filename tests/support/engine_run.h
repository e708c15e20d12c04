// Releases what a headless engine run leaves behind (object trees, compiled files, variables,
// decoded arguments, the pack index, error state, queued messages, the quit flag), so the next
// test in the same process starts from nothing.
#pragma once

void ReleaseEngineRun();
