# CUPS helpers for scripts/test (sourced, run as root): the scheduler and a
# cups-pdf queue that turns each job into a PDF under ${HOME}/PDF.

CUPS_FILA_TESTE=${CUPS_FILA_TESTE:-TovrinPDF}

cups_ativo() {
  lpstat -r 2>/dev/null | grep -q "is running"
}

cups_iniciar() {
  if ! cups_ativo; then
    /usr/sbin/cupsd || return 1
    for _ in $(seq 1 100); do
      cups_ativo && break
      sleep 0.1
    done
    cups_ativo || { echo "O agendador CUPS não respondeu." >&2; return 1; }
  fi
  if ! lpstat -p "$CUPS_FILA_TESTE" >/dev/null 2>&1; then
    lpadmin -p "$CUPS_FILA_TESTE" -E -v cups-pdf:/ -P /usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd
  fi
}
