// Mandelbrot set on a grid: DOUBLE arithmetic in nested loops.
FUNCTION VOID main(VOID)
  INT size = 400, most = 250;
  INT px, py, n, total = 0;
  DOUBLE x, y, x2, y2, cr, ci, sum = 0.0;
  FOR (py = 0; py < size; py++)
    ci = ITOF(py) * 2.4 / ITOF(size) - 1.2;
    FOR (px = 0; px < size; px++)
      cr = ITOF(px) * 3.0 / ITOF(size) - 2.1;
      x = 0.0;
      y = 0.0;
      x2 = 0.0;
      y2 = 0.0;
      FOR (n = 0; n < most && x2 + y2 <= 4.0; n++)
        y = 2.0 * x * y + ci;
        x = x2 - y2 + cr;
        x2 = x * x;
        y2 = y * y;
      NEXT;
      total += n;
      sum += x2 + y2;
    NEXT;
  NEXT;
  PRINT(total, " ", sum);
ENDFUNCTION;
