// Settings files (krcfg.dat, krsfs.dat), the start-up arguments as scripts see them, the save
// folder, and the environment probes (system code, processors, desktop, DirectX version, the
// system report). The engine reads the settings files and never writes them.
#pragma once

#include <cstdint>

// --- krcfg.dat -------------------------------------------------------------------------------
extern uint8_t MovieBackEnd;             // 0 MCI, 1 DirectShow (default); the movie module's back end
extern uint8_t SettingsWord1Flag;        // word 1, 0 or 1 (default 1); nothing reads it
extern uint8_t AllowSse;                 // 1 allow (default): kernel levels 2 and 3 and the SSE paths
extern uint8_t AllowSse2;                // 1 allow (default): kernel level 3
extern uint8_t DirectDrawSwitching;      // 0 or 1 (default 0); display modes switch without it
extern uint8_t PickFullScreenMode;       // 1 (default): entering full screen picks a display mode
extern int32_t ScalingMode;              // full-screen scaling mode 0..3 (default 1)
extern uint8_t UseGpuDrawing;            // 1: Direct3D presentation (default 0)
extern uint8_t FilterShaderMode;         // 0..3: filter of the GPU road (default 0)
extern uint8_t UseBilinearScaling;       // 1 (default): bilinear CPU scaling, 0 nearest
extern uint8_t CaptionDoubleClickNotice; // 1: caption double clicks go to scripts (default 0)
extern uint8_t ScriptSettingsFlag;       // 0 or 1 (default 0), read by scripts only

// The Direct3D settings that reading krcfg.dat fixes, whatever its words.
struct GpuFixedSettingsRecord {
    uint8_t hardwareVertexFirst;  // 1: device creation tries hardware vertex processing first
    uint8_t textureFormatArgb32;  // 1: textures are A8R8G8B8
    uint8_t linearMagMinFilter;   // 1: magnification and minification filtering linear
    uint8_t pointMipFilter;       // 1: mip filtering point
    int32_t maxTileWidth;         // 0: no limit beyond the device's own
    int32_t maxTileHeight;        // 0: no limit beyond the device's own
};
extern GpuFixedSettingsRecord GpuFixedSettings;

// --- krsfs.dat and the save folder -------------------------------------------------------------
enum : int { SAVE_FOLDER_PATH_SIZE = 1024 };
extern int32_t SaveFolderMode;                        // 0..3 (default 0)
// Folder of the save files, engine form, ending in "\": "save\" or a per-user folder.
extern char SaveFolderPath[SAVE_FOLDER_PATH_SIZE];

// --- start-up arguments --------------------------------------------------------------------
enum : int { START_ARGUMENT_SLOTS = 9 };
// Slot 0 the executable as invoked, 1..8 the first eight arguments (CP932), missing ones "".
extern char* StartArguments[START_ARGUMENT_SLOTS];
extern int32_t StartArgumentCount;                   // arguments after the executable, 0..8

// --- environment ---------------------------------------------------------------------------
extern uint8_t OsCode;         // system code (255: unknown, which start-up accepts)
extern int8_t ProcessorCount;  // processors (low byte of the count)
struct DesktopMetricsRecord {
    int32_t width, height;  // desktop size in pixels
    int32_t bitsPerPixel;
    int32_t refresh;        // vertical refresh in Hz; -1 when below 60 (unknown reads as 0)
};
extern DesktopMetricsRecord DesktopMetrics;

// Puts every setting above back to its default (start of a run, tests).
void ResetEngineSettings();

// Copies the argument vector (argv[0] the executable) into StartArguments.
void CopyStartArguments(int argc, char** argv);
// Reads krcfg.dat beside the executable; a missing file leaves the defaults. Returns 0.
int ReadEngineSettings();
// Reads word 21 of krsfs.dat and builds SaveFolderPath. Returns 0.
int ReadSaveFolderSetting();
// Builds SaveFolderPath for a mode (0..3) and names it to the write fence of the file layer.
void BuildSaveFolderPath(int32_t mode);
// Sets OsCode, ProcessorCount, DrawWorkerCount and DesktopMetrics. Returns 0.
int ProbeEnvironment();
// The system code: -1 when the system has no Windows build number (always so here).
int GetOsCode();
// The code of a Windows build number, by the system table; 255 for builds not listed.
uint8_t OsCodeForBuild(uint32_t build);
// The installed DirectX version: the platform layer stands for version 9.0.
void GetDirectXVersion(int32_t* major, int32_t* minor, char* letter);
int IsUserAdmin();
// Deletes ".\info.txt" and hands the system description to the debug log.
void WriteSystemReport();
