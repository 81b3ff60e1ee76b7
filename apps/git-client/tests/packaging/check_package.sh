#!/usr/bin/env bash
# Checks what a user installs: the desktop entry and the metainfo pass their
# validators, the Debian package holds every installed file and declares its
# libraries, and the binary it installs runs from a scratch root, as does the
# one `cmake --install` places under a scratch prefix.
# Usage: check_package.sh SOURCE_DIR BUILD_DIR CPACK VERSION
set -euo pipefail
source_dir=$1 build_dir=$2 cpack=$3 version=$4
data=$source_dir/apps/git-client/data
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "check_package: $*" >&2; exit 1; }

desktop-file-validate "$data/org.example.GitClient.desktop"
appstreamcli validate --no-net --pedantic "$data/org.example.GitClient.metainfo.xml" >"$work/appstream.log" 2>&1 ||
  { cat "$work/appstream.log" >&2; fail "metainfo does not validate"; }

(cd "$work" && "$cpack" --config "$build_dir/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log" >&2; fail "cpack failed"; }
deb=$(ls "$work"/package/git-client_"$version"_*.deb) || fail "no package git-client_${version}_*.deb"

depends=$(dpkg-deb --field "$deb" Depends)
for needed in libgit2 libqt6gui6 libqt6dbus6 libcurl libssh libicu fonts-inter; do
  [[ $depends == *"$needed"* ]] || fail "Depends lacks $needed: $depends"
done

contents=$(dpkg-deb --contents "$deb")
for file in ./usr/bin/git-client ./usr/share/applications/org.example.GitClient.desktop \
  ./usr/share/metainfo/org.example.GitClient.metainfo.xml \
  ./usr/share/icons/hicolor/scalable/apps/org.example.GitClient.svg \
  ./usr/share/icons/hicolor/symbolic/apps/org.example.GitClient-symbolic.svg ./usr/share/man/man1/git-client.1; do
  grep -q " $file\$" <<<"$contents" || fail "package lacks $file"
done

dpkg-deb -x "$deb" "$work/root"
[[ $("$work/root/usr/bin/git-client" --version) == "git-client $version" ]] || fail "packaged binary: wrong --version"

cmake --install "$build_dir" --prefix "$work/prefix" >/dev/null
[[ $("$work/prefix/bin/git-client" --version) == "git-client $version" ]] || fail "installed binary: wrong --version"
"$work/prefix/bin/git-client" --help | grep -q "^usage: git-client" || fail "--help prints no usage"
echo "check_package: $deb"
