# Sourced: wineserver_of BUILD_DIR prints the server that matches the build's Wine loader.
wineserver_of() {
  if grep -q 'wine64"$' "$1/wine-run"; then echo /usr/lib/wine/wineserver64; else echo /usr/lib/wine/wineserver32; fi
}
