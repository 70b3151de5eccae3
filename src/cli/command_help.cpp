/*
 * Holds the long help text of each command, keyed by command name, and returns the text of a name.
 * Each text is a single string literal. Lines end in "\n", and option lines are indented two
 * spaces with their descriptions aligned. The lookup walks the table in order and returns an empty
 * view for a name it does not hold. The option names in these texts should be kept in step with
 * each command's parser, such as ParseScanArgs for scan and ParseVramArgs for vram.
 */
#include "cli/command_help.h"

namespace zp::cli {

namespace {

// A command name and its help text. Both are views of string literals, so the table needs no
// allocation and can be constexpr.
struct Help {
  std::string_view name;
  std::string_view text;
};

// One entry per command. Only the first entry with a given name can ever be returned. The
// numbering words in the texts follow the commands: "CLUT N counts from 1" matches set-colour
// passing the CLUT minus one, and "colour S (from 0)" matches its index being used as given.
constexpr Help kHelp[] = {
    {"scan",
     "Scans each file, and every file below each folder, and prints one tab-separated\n"
     "row per find: Name, Size, Resolution, offset and source file. The finds of a file\n"
     "are kept in results/NAME.fsr below the work folder and answered from there while\n"
     "the file is unchanged.\n"
     "  --work DIR    the work folder (default: the window's)\n"
     "  --no-cache    neither read nor write results files\n"
     "  --extract     also write each find as a .tim file below extracted/\n"
     "  --json        print the finds as JSON, each with its header check\n"
     "  --disc-files  add the disc file holding each find and the offset in it\n"
     "  --lenient     read headers by the low four bits of the flag word only\n"
     "A CUE sheet is scanned as the BIN files of its MODE2/2352 and MODE1/2352 tracks.\n"
     "A CHD image (chdman createcd) is read as the single BIN chdman extractcd makes of\n"
     "it: offsets are in that BIN, and only its data tracks are scanned.\n"},
    {"demo",
     "Writes a small raw CD image holding sample textures to OUT, for trying the program.\n"},
    {"info",
     "Prints the header fields of one find, one row each: block, bytes in hex, value.\n"
     "For a find of a disc image, then the disc file that holds it and its offset in\n"
     "that file. The last row, Check, names the first header rule the find breaks.\n"},
    {"png",
     "Saves the image of a find as PNG below images/, or to OUT.\n"
     "  --clut N             draw through CLUT N, counting from 1 (default 1)\n"
     "  --all-cluts          one PNG per CLUT\n"
     "  --transparent        colour 0x0000 is transparent\n"
     "  --palette-offset K   start the CLUT K colours later\n"
     "  --depth D            read the pixels as 4, 8, 16 or 24 bits\n"
     "  --indexed            an 8-bit PNG for editing below indexed/: the stored indices\n"
     "                       with the CLUT as palette (RGB for 16- and 24-bit finds)\n"
     "  --palette-from FILE2@OFFSET2[:N]  borrow CLUT N (from 1) of another find\n"
     "  --palette-at FILE2@OFFSET2        borrow 16 or 256 colour words stored there\n"
     "  --keep-palette       keep a borrowed palette as the find's palette file\n"},
    {"export-all",
     "Saves every find of the given files as PNG below images/.\n"
     "  --all-cluts     one PNG per CLUT\n"
     "  --transparent   colour 0x0000 is transparent\n"
     "  --mirror-disc   finds of a disc image go into folders named like its files (a\n"
     "                  disc whose file system is refused gets flat names, and says why)\n"
     "  --indexed       PNG for editing below indexed/, with indexed/manifest.json for\n"
     "                  import-all\n"
     "  --jobs N        encode on N threads (default: one per processor core); the\n"
     "                  files and messages are the same for any N\n"},
    {"extract",
     "Writes one find out as a stand-alone .tim file, named as the window suggests it\n"
     "(such as GAME.BIN_000012_G_4c.tim, in the current folder) or OUT.tim.\n"},
    {"bmp",
     "Writes a find as a 32-bit BMP for editing below for_edit/, with a template TIM\n"
     "beside it; the low bits of each pixel carry its palette index. CLUT N counts from\n"
     "1; the palette options are those of png.\n"},
    {"convert",
     "Converts an edited BMP (made by bmp) back into a TIM of the same kind and size,\n"
     "written as NAME_new.tim.\n"},
    {"replace",
     "Writes a TIM of the find's exact size over the find, with fresh EDC/ECC in a raw\n"
     "CD image, after copying the container to FILE.bak. A TIM that changes nothing\n"
     "writes nothing.\n"
     "  --no-backup       no backup copy\n"
     "  --no-wait         fail at once while another program writes the container\n"
     "  --patch OUT.ppf   leave the container as it is; write a PPF 3.0 patch instead\n"
     "A CHD image is never changed in place: give --patch, and the patch is of the\n"
     "single BIN chdman extractcd makes of it; it also applies to a per-track BIN set\n"
     "whose first track is the data track.\n"},
    {"set-colour",
     "Sets colour S (from 0) of CLUT C (from 1) to red R, green G and blue B (0..255,\n"
     "stored as 5 bits each), in place; the colour it holds already writes nothing.\n"
     "The write options are those of replace.\n"},
    {"set-field",
     "Changes one header field of the find in place; FIELD is one of the names info\n"
     "prints; the value it holds already writes nothing. The write options are those\n"
     "of replace.\n"},
    {"verify",
     "Checks the EDC and ECC of every sector of a raw CD image; any bad or damaged\n"
     "sector makes the exit status 1.\n"},
    {"ls",
     "Lists the files of a disc image (raw 2352-byte sectors or a 2048-byte ISO image):\n"
     "path, size in bytes, first sector and Form 1 or Form 2, one file a line,\n"
     "tab-separated.\n"},
    {"import",
     "Writes an edited PNG of the find's size back into the find, as replace does; a\n"
     "PNG that changes nothing writes nothing.\n"
     "  --clut N        the CLUT the PNG's colours belong to, from 1 (default 1)\n"
     "  --keep-clut     refuse a palette that differs from CLUT N (the default)\n"
     "  --update-clut   also write the PNG's palette into CLUT N\n"
     "  --lenient       open a find only a lenient scan lists\n"
     "The write options are those of replace.\n"},
    {"import-all",
     "Imports every PNG listed in DIR/manifest.json (made by export-all --indexed) into\n"
     "its find; the finds of each container are one write, after one backup, and\n"
     "each line is printed as its container is written.\n"
     "  --dry-run   say what would be written, write nothing\n"
     "  --force     also write containers changed since the export (an existing\n"
     "              backup of such a container is kept)\n"
     "  --lenient   read every find by the lenient header rule; without it only the\n"
     "              containers of an export-all --lenient are read so\n"
     "The CLUT and write options are those of import.\n"},
    {"apply-ppf",
     "Applies a PPF 3.0 patch to IMAGE, or with --undo takes it back; an image the\n"
     "patch was not made for is refused; a patch whose bytes are there writes nothing.\n"},
    {"vram",
     "Scans the paths as scan does and writes the 1024x512 words of video memory, as\n"
     "the finds of the list leave them when loaded in row order, as an 8-bit RGB PNG.\n"
     "  --list L    good (default), bad, or all\n"
     "  --lenient   scan and read headers by the low four bits of the flag word only\n"
     "  --decoded   four pixels per word, 4- and 8-bit images through their first CLUT\n"
     "  --json      print the placements and the overlapping finds\n"},
    {"locate",
     "Tells which find holds each texture DuckStation dumped. A DUMP is a dumped file\n"
     "or a folder searched for .png, .jpg and .webp files; only its name is read. The\n"
     "PATHs after --in are scanned as scan does (results cache included).\n"
     "  vram-write-<32 hex digits>: the finds whose image block hashes to the name\n"
     "  (XXH3-128); texupload-P4|P8|C16-<TEX>-<PAL>-...-P<min>-<max> (also STP4, STP8,\n"
     "  STC16): the finds whose image block hashes to TEX (XXH3-64), each with the CLUT\n"
     "  rows whose first max-min+1 words hash to PAL: its own CLUT first, then every\n"
     "  other find's CLUT rows and the rows of small 16-bit palette pictures.\n"
     "One line per dump: the dump, its kind, then per match the container, the offset,\n"
     "the find's Name, the disc file and offset in it (disc images), and the CLUT: N of\n"
     "the find, FILE@OFFSET:N of another find, or FILE@POSITION of palette words (as\n"
     "png's --palette-from and --palette-at take them). Otherwise \"not found\" and why.\n"
     "Only whole uploads are found: a texture uploaded in pieces, unpacked or changed\n"
     "before its upload, or drawn through a palette the game makes while it runs, has\n"
     "no find with its hash. texpage dumps hash video memory and are not looked up.\n"
     "  --json      one JSON object per dump\n"
     "  --lenient   scan and read headers by the low four bits of the flag word only\n"
     "Exit status 1 when a dump whose name was understood was not found.\n"},
    {"texture-pack",
     "Writes every find of the PATHs as the replacement files DuckStation looks for,\n"
     "into DIR/SERIAL/replacements/, so every texture can be redrawn without playing:\n"
     "16-bit finds as vram-write-<hash>.png, 4- and 8-bit finds as\n"
     "texupload-P4|P8-<TEX>-<PAL>-<w>x<h>-0-0-<W>x<H>-P0-15|P0-255.png through their\n"
     "first CLUT, colour 0000 transparent. 24-bit finds and finds without a CLUT are\n"
     "skipped and told. pack.tsv beside the files names the find, disc file and CLUT\n"
     "of each. Every file is written whole to a temporary name, then renamed.\n"
     "SERIAL comes from the BOOT line of the disc's SYSTEM.CNF (SLUS_005.94 gives\n"
     "SLUS-00594); a disc without one, a file that is no disc image, or a disc the\n"
     "emulator files under another release's serial needs --serial.\n"
     "The names hold only for textures uploaded whole, as the disc keeps them.\n"
     "  --serial SERIAL  the folder name under DIR\n"
     "  --all-cluts      one file per CLUT row\n"
     "  --lenient        scan and read headers by the low four bits of the flag word only\n"},
};

}  // namespace

// Compares the name exactly, case included, against each entry in table order. Any name, the empty
// one included, that matches no entry gets an empty view.
std::string_view CommandHelp(std::string_view name) {
  for (const Help& h : kHelp) {
    if (h.name == name) return h.text;
  }
  // An empty view means there is no help for that name. Every entry in the table has non-empty
  // text, so a caller can tell the two cases apart with empty().
  return {};
}

}  // namespace zp::cli
