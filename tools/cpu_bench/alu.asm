; Tight ALU loop: register-only arithmetic, logic, shifts and a counted branch, 10 million
; iterations of 12 instructions. Ends with DX:AX = 0 (no element count to report).
        bits 16
        org 0
        mov si, 200                 ; outer iterations
        mov ax, 1234h
        mov bx, 5678h
        mov dx, 9ABCh
        mov bp, 1
outer:  mov cx, 50000
inner:  add ax, bx
        adc dx, 0
        xor bx, dx
        sub ax, cx
        and dx, 7FFFh
        or bx, bp
        shl ax, 1
        inc bp
        cmp ax, bx
        sbb dx, ax
        dec cx
        jnz inner
        dec si
        jnz outer
        xor ax, ax
        xor dx, dx
        hlt
