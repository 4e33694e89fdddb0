// Descriptors of the formats whose modules are not built yet: they are listed in the format choice
// table but register no signature. A module that gets built moves its row into its own file.
#include "engine/formats/format_descriptors.h"

const format_descriptor format_abr = {"abr", "Adobe Brush", 0, 104857600, 1, 1, nullptr};
const format_descriptor format_acb = {"acb", "Adobe Color Book", 0, 104857600, 1, 1, nullptr};
const format_descriptor format_ado = {"ado", "Adobe Duotone Options", 0, DEFAULT_SIZE_LIMIT, 1, 1, nullptr};
const format_descriptor format_asl = {"asl", "Adobe Layer Style", 0, DEFAULT_SIZE_LIMIT, 1, 1, nullptr};
const format_descriptor format_asm = {"asm", "Pro/ENGINEER Assembly", 0, DEFAULT_SIZE_LIMIT, 1, 1, nullptr};
const format_descriptor format_bmp = {"bmp", "BMP bitmap image", 0, DEFAULT_SIZE_LIMIT, 1, 1, nullptr};
const format_descriptor format_cdt = {"cdt", "cdl/cdt/cdd Concept Draw", 0, DEFAULT_SIZE_LIMIT, 1, 1, nullptr};
const format_descriptor format_crw = {"crw", "Canon Raw picture", 0, DEFAULT_SIZE_LIMIT, 1, 1, nullptr};
const format_descriptor format_csh = {"csh", "Adobe Custom shapes", 0, DEFAULT_SIZE_LIMIT, 1, 1, nullptr};
const format_descriptor format_djv = {"djv", "DjVu", 0, 209715200, 1, 1, nullptr};
const format_descriptor format_drw = {"drw", "Pro/ENGINEER Drawing", 0, DEFAULT_SIZE_LIMIT, 1, 1, nullptr};
const format_descriptor format_dpx = {"dpx", "Cineon image file/SMTPE DPX", 0, 10485760, 1, 1, nullptr};
const format_descriptor format_dsc = {"dsc", "Nikon dsc", 0, 1048576, 0, 0, nullptr};
const format_descriptor format_dwg = {"dwg", "AutoCAD", 0, 20971520, 1, 1, nullptr};
const format_descriptor format_emf = {"emf", "Windows Enhanced MetaFile", 0, DEFAULT_SIZE_LIMIT, 1, 1, nullptr};
const format_descriptor format_gif = {"gif", "Graphic Interchange Format", 0, DEFAULT_SIZE_LIMIT, 1, 1, nullptr};
const format_descriptor format_ico = {"ico", "Windows Icon", 0, DEFAULT_SIZE_LIMIT, 1, 1, nullptr};
const format_descriptor format_png = {"png", "Portable/JPEG/Multiple-Image Network Graphics", 0, DEFAULT_SIZE_LIMIT, 1, 1, nullptr};
const format_descriptor format_psd = {"psd", "Adobe Photoshop Image", 0, DEFAULT_SIZE_LIMIT, 1, 1, nullptr};
const format_descriptor format_swf = {"swf", "Macromedia Flash (Compiled)", 0, DEFAULT_SIZE_LIMIT, 1, 1, nullptr};
const format_descriptor format_tph = {"tph", "Pro/ENGINEER ToolPath", 0, DEFAULT_SIZE_LIMIT, 1, 1, nullptr};
const format_descriptor format_ttf = {"ttf", "TrueType Font", 0, DEFAULT_SIZE_LIMIT, 1, 1, nullptr};
const format_descriptor format_vfb = {"vfb", "FontLab", 0, DEFAULT_SIZE_LIMIT, 1, 1, nullptr};
const format_descriptor format_wmf = {"wmf", "Microsoft Windows Metafile", 0, 52428800, 1, 1, nullptr};
const format_descriptor format_wpb = {"wpb", "OpenCanvas", 0, DEFAULT_SIZE_LIMIT, 1, 1, nullptr};
const format_descriptor format_x3f = {"x3f", "Sigma/Foveon X3 raw picture", 0, DEFAULT_SIZE_LIMIT, 1, 1, nullptr};
const format_descriptor format_xcf = {"xcf", "Gimp XCF File", 0, 1073741824, 1, 1, nullptr};
const format_descriptor format_xv = {"xv", "XV thumbnail image", 0, DEFAULT_SIZE_LIMIT, 1, 1, nullptr};
