# Turns the assembled boot code (INPUT) into the C++ array of OUTPUT, refusing code that does not
# fit the 440 bytes before the disk signature.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR bytes "${digits} / 2")
if(bytes EQUAL 0 OR bytes GREATER 440)
  message(FATAL_ERROR "MBR boot code is ${bytes} bytes; it must fit in 440")
endif()
string(REGEX REPLACE "(..)" "0x\\1," body "${hex}")
file(WRITE "${OUTPUT}" "// Made at build time from mbr_boot.S (${bytes} bytes, the rest zero).\n"
  "#include \"engine/disk/tables/pc_boot_code.h\"\n\n"
  "const u8 pc_boot_code[PC_BOOT_CODE_SIZE] = {${body}};\n")
