#pragma once
// The recording QorLink stand-in (recording_qorlink.cpp): QorLink's eight
// exports that QorLinkAx binds, each noting its arguments in a log and
// returning a result the test chose. Built three times: qorlink_recorder
// with all eight, qorlink_partial without QORLink_SendData and QORLink_Start,
// qorlink_send_only with QORLink_SendData, QORLink_Start and QORLink_Stop
// alone (between the two partial builds every export is missing once).
#include <stdint.h>

#include "qor/callconv.h"

// Test controls, bound by name like the exports.
// The log of calls since the last reset, one line each:
//   "SendData .;QORLINK;5;2000;TF;a.txt|b.txt;11"   (null pointers as "(null)")
// Copies it NUL-terminated into buffer (at most size - 1 bytes); gives its length.
QOR_EXTERN_C QOR_EXPORT int32_t QOR_CDECL Recorder_Log(char* buffer, int32_t size);
// Forgets the log and the chosen results (every export then returns 1).
QOR_EXTERN_C QOR_EXPORT void QOR_CDECL Recorder_Reset(void);
// The result of one export by its short name ("Check", "SendData", ...).
QOR_EXTERN_C QOR_EXPORT void QOR_CDECL Recorder_SetResult(const char* name, int32_t result);
// What the next WaitData with a positive result delivers: the terminal, the
// type written into the type buffer (as QorLink does) and the data.
QOR_EXTERN_C QOR_EXPORT void QOR_CDECL Recorder_SetMessage(int32_t terminal, const char* type, const char* data);

struct RecorderControls {
  decltype(&Recorder_Log) log = nullptr;
  decltype(&Recorder_Reset) reset = nullptr;
  decltype(&Recorder_SetResult) set_result = nullptr;
  decltype(&Recorder_SetMessage) set_message = nullptr;
};
