// Control-flow commands: jumps and calls to labels with arguments and return values, IF blocks
// with their else branches, leaving and re-testing, counted and endless loops with break and
// continue, the label-exists test and the quit command. They keep the IF, loop and GOSUB stacks
// of the current ScriptThread (include/script_thread.h).
#pragma once

#include <cstdint>

int CmdElseIf();        // slot 11
int CmdQuit();          // slot 12
int CmdGoto();          // slot 28
int CmdGosub();         // slot 29
int CmdIf();            // slot 30
int CmdElse();          // slot 31
int CmdBreakIf();       // slot 32
int CmdRedoIf();        // slot 33
int CmdEndIf();         // slot 34
int CmdLabelExists();   // slot 38
int CmdLoop();          // slot 41
int CmdBreakLoop();     // slot 42
int CmdContinueLoop();  // slot 43
int CmdLoopEnd();       // slot 44
int CmdReturn();        // slot 62
