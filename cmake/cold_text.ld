/* The program's code that a viewing run never calls (--png and --regions, the help text, the
   demangler of the runtime's last words), placed after the rest by the linker, so that the
   pages a run maps in hold the code it runs. */
SECTIONS
{
  .text.cold : {
    *libstdc++.a:cp-demangle.o(.text .text.*)
    *libtileview_core.a:help.cpp.o(.text .text.*)
    *libtileview_core.a:png_export.cpp.o(.text .text.*)
    *libtileview_core.a:png_writer.cpp.o(.text .text.*)
    *libtileview_core.a:regions.cpp.o(.text .text.*)
    *libtileview_core.a:read_chunks.cpp.o(.text .text.*)
    *libtileview_core.a:image_chunks_posix.cpp.o(.text .text.*)
    *libtileview_core.a:output_file.cpp.o(.text .text.*)
    *libtileview_core.a:output_file_posix.cpp.o(.text .text.*)
  }
}
INSERT AFTER .text;
