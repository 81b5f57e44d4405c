/* QUARL.EXE as DOS loads it: a 32-byte MZ header, then the load module,
   which is the program from offset 0 (the loader's real-mode code first, so
   that it lies in the first 64 KB), its constants, unwind tables and data.
   What follows the load module in memory (the bss, the stacks, the
   transfer buffer, the TLS block) is asked of DOS by the header's minimum
   allocation and zeroed by the loader; the heap is the rest of the block.
   The file is written with --oformat binary, in the order of the load
   addresses (the header at 0, the module from 32). */

OUTPUT_FORMAT("elf32-i386")
ENTRY(dos_start16)

RM_STACK_SIZE = 4096;
PM_STACK_SIZE = 64 * 1024;
XFER_SIZE = 32 * 1024;
TCB_SIZE = 64;

SECTIONS
{
  .mz 0x7fff0000 : AT(0) {
    SHORT(0x5a4d)                                   /* "MZ" */
    SHORT((__file_end + 32) % 512)                  /* bytes in the last page */
    SHORT((__file_end + 32 + 511) / 512)            /* pages of 512 bytes */
    SHORT(0)                                        /* no relocations */
    SHORT(2)                                        /* header paragraphs */
    SHORT((__bss_end - __file_end) / 16)            /* minimum allocation */
    SHORT(0xffff)                                   /* maximum allocation: all */
    SHORT(__rm_stack / 16)                          /* SS, from the module */
    SHORT(RM_STACK_SIZE)                            /* SP */
    SHORT(0)                                        /* checksum */
    SHORT(dos_start16)                              /* IP */
    SHORT(0)                                        /* CS */
    SHORT(0x1c)                                     /* relocation table */
    SHORT(0)                                        /* overlay */
    LONG(0)
  }

  .text16 0 : AT(32) { *(.text16) }
  .data16 : { *(.data16) }
  ASSERT(. <= 0x10000, "the loader must lie in the first 64 KB")

  .text ALIGN(16) : { __text_start = .; *(.text .text.*) }
  .rodata : { *(.rodata .rodata.*) }
  .eh_frame_hdr : { __eh_frame_hdr_start = .; *(.eh_frame_hdr) }
  .eh_frame : { KEEP(*(.eh_frame)) }
  .gcc_except_table : { *(.gcc_except_table .gcc_except_table.*) }
  .init_array : {
    __init_array_start = .;
    KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*) SORT_BY_INIT_PRIORITY(.ctors.*)))
    KEEP(*(.init_array .ctors))
    __init_array_end = .;
  }
  /* The image of the TLS block, copied by the loader; .tbss takes no room. */
  .tdata : { __tdata_start = .; *(.tdata .tdata.*) __tdata_end = .; }
  __tdata_size = __tdata_end - __tdata_start;
  .tbss : { KEEP(*(.tbss .tbss.*)) }
  /* The block as the linker counts the thread pointer's offsets: from the
     start of the TLS segment to the end of .tbss, rounded to its alignment. */
  __tls_begin = SIZEOF(.tdata) > 0 ? ADDR(.tdata) : ADDR(.tbss);
  __tls_align = MAX(ALIGNOF(.tdata), ALIGNOF(.tbss));
  __tls_size = ALIGN(ADDR(.tbss) + SIZEOF(.tbss) - __tls_begin, __tls_align);
  ASSERT(__tls_align <= 64, "the TLS block is aligned to 64 at most")
  .data : { *(.data .data.*) *(.got .got.plt .igot.plt) . = ALIGN(16); }
  __file_end = .;

  .bss ALIGN(__file_end, 64) (NOLOAD) : {
    __bss_start = .;
    *(.bss .bss.*) *(COMMON)
    . = ALIGN(16);
    __rm_stack = .;
    __rm_stack_size = RM_STACK_SIZE;
    . += RM_STACK_SIZE;
    __xfer = .;
    __xfer_size = XFER_SIZE;
    . += XFER_SIZE;
    /* The one thread's TLS block, then its thread pointer and control block. */
    . = ALIGN(64);
    __tls_area = .;
    . += __tls_size;
    __tls_tp = .;
    . += TCB_SIZE;
    . = ALIGN(16);
    . += PM_STACK_SIZE;
    __stack_top = .;
    __bss_end = .;
  }
  __heap_start = __bss_end;

  /DISCARD/ : { *(.comment) *(.note .note.*) *(.interp) *(.dynamic) *(.dynsym) *(.dynstr)
                *(.hash) *(.gnu.hash) *(.rel.*) *(.gnu.version*) }
}
