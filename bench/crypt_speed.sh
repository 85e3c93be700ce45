#!/usr/bin/env bash
# AES-128-CBC decryption: our table path beside OpenSSL's, with OpenSSL's
# AES instructions switched off (its table path) and on, in one run.
# Usage: bench/crypt_speed.sh [NATIVE_BUILD_DIR]
set -euo pipefail
build=${1:-$(dirname "$0")/../build/native}
"$build/bench/vek_crypt_bench" --benchmark_repetitions=3 \
  --benchmark_report_aggregates_only=true
echo "openssl, AES instructions off:"
OPENSSL_ia32cap="~0x200000200000000" openssl speed -evp aes-128-cbc -decrypt -bytes 16384 -seconds 2 2>/dev/null | tail -n 1
echo "openssl, AES instructions on:"
openssl speed -evp aes-128-cbc -decrypt -bytes 16384 -seconds 2 2>/dev/null | tail -n 1
