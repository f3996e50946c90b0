#!/usr/bin/env bash
# Installs the build into a temporary prefix, checks the desktop files, and runs the installed programs,
# also after moving the whole prefix elsewhere. Usage: install-test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
src=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" >/dev/null
for f in bin/addrovex share/addrovex/HAND-M.CUR share/addrovex/roles.txt share/applications/addrovex.desktop \
    share/metainfo/com.example.Addrovex.metainfo.xml share/icons/hicolor/256x256/apps/addrovex.png \
    share/man/man1/addrovex.1.gz share/bash-completion/completions/addrovex-cli; do
    [ -e "$work/prefix/$f" ] || { echo "not installed: $f" >&2; exit 1; }
done
for f in addrovex-mail.so addrovex-pst.so addrovex-xlsx.so addrovex-reader; do
    find "$work/prefix/lib" -path "*/addrovex/$f" | grep -q . || { echo "not installed: lib/.../addrovex/$f" >&2; exit 1; }
done
desktop-file-validate "$work/prefix/share/applications/addrovex.desktop"
appstreamcli validate --no-net "$work/prefix/share/metainfo/com.example.Addrovex.metainfo.xml"

check_programs() {
    local prefix=$1
    if [ -x "$prefix/bin/addrovex-cli" ]; then
        "$prefix/bin/addrovex-cli" --version
        if [ -d "$prefix/share/addrovex/Samples" ]; then
            "$prefix/bin/addrovex-cli" "$prefix/share/addrovex/Samples" | grep -q '@' ||
                { echo "no address found in the installed samples" >&2; exit 1; }
        fi
        # Through the installed reading worker and mail reader, found beside the program.
        "$prefix/bin/addrovex-cli" --thorough "$work/one.eml" | grep -qx 'ann@example.com' ||
            { echo "the installed mail reader read nothing" >&2; exit 1; }
        # The names of robots, from the installed data folder.
        "$prefix/bin/addrovex-cli" --contacts --format csv "$work/robot.eml" | grep -q '^,noreply@example.com,.*,robot,' ||
            { echo "the installed table of robots was not found" >&2; exit 1; }
    fi
    "$src/tests/app/smoke-window.sh" "$prefix/bin/addrovex"
}

printf 'From: ann@example.com\r\nSubject: Hi\r\n\r\nHello\r\n' > "$work/one.eml"
printf 'From: noreply@example.com\r\nSubject: Hi\r\n\r\nHello\r\n' > "$work/robot.eml"
check_programs "$work/prefix"
mv "$work/prefix" "$work/moved"
check_programs "$work/moved"
echo "installed copy works, also when moved"
