#!/bin/sh
# tools/install-deps.sh against stand-in dpkg-query, apt-cache, apt-get and id: as on a fresh
# machine whose package lists are empty, it must update them before installing, and install.
# Usage: install_deps_test.sh SCRIPT WORKDIR
set -e
script=$1 work=$2
rm -rf "$work" && mkdir -p "$work/bin"
log=$work/log
cat > "$work/bin/dpkg-query" <<'X'
#!/bin/sh
case "$*" in *help2man*) exit 1 ;; esac
echo "install ok installed"
X
# apt-cache knows a package only once the lists were updated.
cat > "$work/bin/apt-cache" <<X
#!/bin/sh
[ -f "$work/updated" ]
X
cat > "$work/bin/apt-get" <<X
#!/bin/sh
echo "apt-get \$*" >> "$log"
case "\$1" in
  update) touch "$work/updated" ;;
  install) [ -f "$work/updated" ] || exit 100 ;;
esac
X
printf '#!/bin/sh\necho 0\n' > "$work/bin/id"
chmod +x "$work/bin/"*
PATH="$work/bin:$PATH" sh "$script"
expected="apt-get update
apt-get install -y --no-install-recommends help2man"
if [ "$(cat "$log")" != "$expected" ]; then
  echo "apt-get was called as:"; cat "$log"; exit 1
fi
# With lists that know the package nothing is updated.
rm -f "$log"
PATH="$work/bin:$PATH" sh "$script"
[ "$(cat "$log")" = "apt-get install -y --no-install-recommends help2man" ] || { cat "$log"; exit 1; }
echo "install-deps: updates empty lists, then installs"
