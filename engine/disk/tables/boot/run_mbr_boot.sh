#!/bin/bash
# Boots a disk image in qemu-system-i386 with SeaBIOS's console on the serial port, and types
# each key of KEYS only once the boot code's menu has been shown one more time:
#   run_mbr_boot.sh SCRATCH DISK KEYS [FLOPPY]
# Prints the serial output; exits with the emulator's status (the debug exit port's code).
set -u
scratch=$1 disk=$2 keys=$3 floppy=${4:-}
printf '\xF8\x03' > "$scratch/sercon-port"
fifo="$scratch/keys.fifo" out="$scratch/serial.out"
rm -f "$fifo" "$out"
mkfifo "$fifo"
exec 3<> "$fifo"
drives=(-drive "file=$disk,format=raw,if=ide")
[ -n "$floppy" ] && drives+=(-drive "file=$floppy,format=raw,if=floppy")
timeout 60 qemu-system-i386 -display none -no-reboot -m 16 -boot menu=off,order=c \
  -fw_cfg name=etc/sercon-port,file="$scratch/sercon-port" -serial stdio \
  -device isa-debug-exit,iobase=0xf4,iosize=0x04 "${drives[@]}" < "$fifo" > "$out" 2> /dev/null &
qemu=$!
for ((i = 0; i < ${#keys}; i++)); do
  for ((wait = 0; wait < 600; wait++)); do
    [ "$(grep -ao '1 2 3 4 F:' "$out" | wc -l)" -gt "$i" ] && break
    kill -0 "$qemu" 2> /dev/null || break
    sleep 0.05
  done
  printf '%s' "${keys:$i:1}" >&3
done
wait "$qemu"
status=$?
exec 3>&-
cat "$out"
rm -f "$fifo"
exit $status
