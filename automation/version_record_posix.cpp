// The native library's version record: the same strings as the version
// resource of QorLinkAx.dll (QorLinkAx.rc), kept in a section of the file so
// that Version reads them from the file as the Windows build does.
namespace {

__attribute__((used, section(".qor_version"))) const char kVersionRecord[] =
    "\\StringFileInfo\\040904b0\\FileVersion\0001.0.2\0"
    "\\StringFileInfo\\040904b0\\ProductVersion\0003.02\0"
    "\\StringFileInfo\\040904b0\\FileDescription\0QorLinkAx Module\0"
    "\\StringFileInfo\\040904b0\\InternalName\0QorLinkAx\0";

}  // namespace
