# Firebird server helpers for scripts/run and scripts/test (sourced, run as root).
# The server listens on loopback only (Debian's RemoteBindAddress = localhost).

FB_PORTA=${FB_PORTA:-3050}

fb_servidor_ativo() {
  (exec 3<>/dev/tcp/127.0.0.1/"$FB_PORTA") 2>/dev/null
}

fb_iniciar_servidor() {
  if fb_servidor_ativo; then
    return 0
  fi
  mkdir -p /run/firebird3.0
  chown firebird:firebird /run/firebird3.0
  su -s /bin/sh firebird -c '/usr/sbin/fbguard -daemon -forever -pidfile /run/firebird3.0/fbguard.pid'
  for _ in $(seq 1 100); do
    fb_servidor_ativo && return 0
    sleep 0.1
  done
  echo "O servidor Firebird não respondeu na porta $FB_PORTA." >&2
  return 1
}

# Makes SYSDBA's password the one the service is configured with, and says so
# when it changes it: it is the machine's own server, shared by every database
# on it. The security
# database takes no remote connections, so the change goes through a scratch
# database created for the purpose.
fb_definir_senha() {
  local senha=$1 atual tmp
  atual=$(sed -n 's/^ISC_PASSWORD="\{0,1\}\([^"]*\)"\{0,1\}$/\1/p' /etc/firebird/3.0/SYSDBA.password)
  if [ "$atual" = "$senha" ]; then
    return 0
  fi
  tmp=$(mktemp -d)
  fb_preparar_pasta "$tmp"
  if ! isql-fb -q <<SQL >"$tmp/saida.txt" 2>&1
SET BAIL ON;
CREATE DATABASE 'localhost/$FB_PORTA:$tmp/troca.fdb' USER 'SYSDBA' PASSWORD '$atual';
ALTER USER SYSDBA PASSWORD '$senha';
COMMIT;
DROP DATABASE;
SQL
  then
    cat "$tmp/saida.txt" >&2
    rm -rf "$tmp"
    echo "Não foi possível definir a senha do SYSDBA." >&2
    return 1
  fi
  rm -rf "$tmp"
  sed -i "s/^ISC_PASSWORD=.*/ISC_PASSWORD=\"$senha\"/" /etc/firebird/3.0/SYSDBA.password
  echo "Aviso: a senha do SYSDBA do servidor Firebird desta máquina foi trocada pela de" \
    "TOVRIN_SENHA_PADRAO_BD (/etc/firebird/3.0/SYSDBA.password); outros bancos desse servidor" \
    "passam a usá-la." >&2
}

# A folder the server (user firebird) can use for database files.
fb_preparar_pasta() {
  local pasta=$1
  mkdir -p "$pasta"
  chgrp firebird "$pasta"
  chmod 2775 "$pasta"
}
