# kmqt.gdbinit - gdb-multiarch and kmqt's virtual PC: 16-bit code, every address linear
# (segment x 16 + offset). gdb's $pc is IP alone, so these show CS:IP and take segment:offset.
# In gdb: source kmd/kmqt.gdbinit, then target remote 127.0.0.1:PORT.
set architecture i8086
set disassembly-flavor intel
# csip: CS:IP and the instruction there; shown after every stop.
define csip
  printf "%04X:%04X  ", $cs, $eip
  x/i $cs * 16 + $eip
end
define hook-stop
  if $_isvoid($_exitcode)
    csip
  end
end
# bseg SEG OFF: a breakpoint at SEG:OFF, that is at linear SEG*16+OFF, however it is reached.
define bseg
  break *($arg0 * 16 + $arg1)
end
# wseg SEG OFF LEN: a watchpoint on the LEN bytes at SEG:OFF (rwseg, awseg: reads, any access).
define wseg
  watch -l *(unsigned char (*)[$arg2])($arg0 * 16 + $arg1)
end
define rwseg
  rwatch -l *(unsigned char (*)[$arg2])($arg0 * 16 + $arg1)
end
define awseg
  awatch -l *(unsigned char (*)[$arg2])($arg0 * 16 + $arg1)
end
# xseg SEG OFF N: N bytes at SEG:OFF.
define xseg
  x/$arg2xb $arg0 * 16 + $arg1
end
