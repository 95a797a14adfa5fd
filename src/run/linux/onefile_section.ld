/* The package settings (section .onefile) go last, in a loadable segment of
   their own that starts on a page of its own: the packer appends the attached
   data to that segment, so that it grows into free address space and no other
   part of the launcher moves. */
SECTIONS
{
  .onefile ALIGN(CONSTANT(MAXPAGESIZE)) : { KEEP(*(.onefile)) }
}
INSERT AFTER .bss;
