# Boot code of the master boot record (bytes 0-439 of sector 0). The BIOS loads the sector at
# 0000:7C00 and jumps there with the boot drive in DL. The code moves itself to 0000:0600, then
# boots the first table entry marked active; when none is, it shows the keys 1-4 and F and
# waits: a digit boots that entry, F the first floppy drive, Enter looks for an active entry
# again, anything else shows the keys again. An entry's first sector is read to 0000:7C00 with
# the disk-address-packet read when the BIOS reports the extensions (INT 13h AH=41h), else with
# the CHS read from the entry, up to five tries with a drive reset between them. A sector that
# ends with 55 AA gets control with the drive in DL and DS:SI pointing at its entry.
        .code16
        .text
        .globl  start
        .set    LOAD, 0x7C00
        .set    HERE, 0x0600
        .set    table, start + 0x1BE

start:
        cli
        xorw    %ax, %ax
        movw    %ax, %ss
        movw    $LOAD, %sp
        movw    %ax, %ds
        movw    %ax, %es
        sti
        cld
        movw    $LOAD, %si
        movw    $HERE, %di
        movw    $0x100, %cx
        rep movsw
        ljmp    $0, $moved

moved:
        movb    %dl, boot_drive

find_active:
        movw    $table, %si
        movw    $4, %cx
next_entry:
        cmpb    $0, (%si)
        jne     boot_entry
        addw    $16, %si
        loop    next_entry

menu:
        movw    $keys, %si
        call    print
        xorb    %ah, %ah
        int     $0x16
        cmpb    $0x0D, %al
        je      find_active
        orb     $0x20, %al
        cmpb    $'f', %al
        je      boot_floppy
        subb    $'1', %al
        cmpb    $3, %al
        ja      menu
        movb    $16, %ah
        mulb    %ah
        addw    $table, %ax
        movw    %ax, %si

boot_entry:
        movb    boot_drive, %dl
        jmp     boot_from

boot_floppy:
        movw    $floppy_entry, %si
        xorb    %dl, %dl

# SI: the entry, DL: the drive.
boot_from:
        movw    %si, %bp
        movb    %dl, read_drive
        movw    $5, %di
try_read:
        movb    $0x41, %ah
        movw    $0x55AA, %bx
        movb    read_drive, %dl
        int     $0x13
        jc      chs_read
        cmpw    $0xAA55, %bx
        jne     chs_read
        testb   $1, %cl
        jz      chs_read
        movl    8(%bp), %eax
        movl    %eax, dap_lba
        movw    $dap, %si
        movb    $0x42, %ah
        movb    read_drive, %dl
        int     $0x13
        jnc     loaded
        jmp     read_failed
chs_read:
        movw    $0x0201, %ax
        movw    $LOAD, %bx
        movb    1(%bp), %dh
        movw    2(%bp), %cx
        movb    read_drive, %dl
        int     $0x13
        jnc     loaded
read_failed:
        xorb    %ah, %ah
        movb    read_drive, %dl
        int     $0x13
        decw    %di
        jnz     try_read
        jmp     menu

loaded:
        cmpw    $0xAA55, LOAD + 510
        jne     menu
        movw    %bp, %si
        movb    read_drive, %dl
        ljmp    $0, $LOAD

print:
        lodsb
        testb   %al, %al
        jz      printed
        movb    $0x0E, %ah
        movw    $7, %bx
        int     $0x10
        jmp     print
printed:
        ret

keys:
        .asciz  "\r\n1 2 3 4 F:"

# The disk-address packet: one sector to 0000:7C00.
dap:
        .byte   0x10, 0
        .word   1
        .word   LOAD, 0
dap_lba:
        .long   0, 0

# What booting the floppy reads: cylinder 0, head 0, sector 1 (LBA 0).
floppy_entry:
        .byte   0, 0, 1, 0, 0, 0, 0, 0
        .long   0, 0

boot_drive:
        .byte   0
read_drive:
        .byte   0
